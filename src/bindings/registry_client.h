// Library registry client: every load and release of a sibling library goes through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/abi.h"
#include "common/late_binding.h"
#include "common/records.h"
#include "common/sibling_interfaces.h"

namespace kt::registry_client {

inline constexpr const char* kRegistryFileName = siblings::kMODREG.file_name;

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
