// Library registry client: every load and release of a sibling library goes through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/abi.h"
#include "common/late_binding.h"
#include "common/records.h"

namespace kt::registry_client {

inline constexpr const char* kRegistryFileName = "MODREG.DLL";

// The registry's entry points, all in the register convention. RegisterDLLs
// takes (name, 0, 0xFFFE, 0, &index, 0, description): three in registers and
// four pushed in order, declared reversed (see abi.h); the callee pops 16 bytes.
using RegisterDLLsFn = std::int32_t(KT_REGCALL*)(const char* name, std::uint32_t zero2, std::uint32_t mode3,
                                                 const std::uint8_t* description7, std::uint32_t zero6,
                                                 std::int32_t* index5, std::uint32_t zero4);
using GetDLLInfoFn = const LibraryRecord*(KT_REGCALL*)(std::int32_t index);
using UnRegisterDLLFn = Bool8(KT_REGCALL*)(std::uintptr_t module);

#define KT_MODREG_ENTRIES(X)               \
    X(RegisterDLLs, RegisterDLLsFn)        \
    X(GetDLLCount, NeverCalledFn)          \
    X(GetDLLInfo, GetDLLInfoFn)            \
    X(GetDLLInfoByHandle, NeverCalledFn)   \
    X(UnRegisterDLL, UnRegisterDLLFn)
KT_ENTRY_TABLE(RegistryEntries, KT_MODREG_ENTRIES);

// Every binding acquires and releases its library here: through the registry
// when it offers RegisterDLLs and GetDLLInfo (UnRegisterDLL for a release),
// with the plain loader otherwise.
ModuleHandle acquire(const char* name, std::string_view description);
bool release(ModuleHandle module);
inline constexpr LibrarySource kSource{&acquire, &release};

void initialize();
// Frees the registry library, when loaded; runs after every binding has released.
void finalize();

// For tests: the registry's module handle, 0 when not loaded.
std::uintptr_t registry_module();

}  // namespace kt::registry_client
