// Benchmark double of the library registry: registers by loading, unregisters by freeing.
#include <windows.h>

#include <cstdint>

#include "common/abi.h"
#include "common/records.h"
#include "common/sibling_interfaces.h"

namespace {
// The benchmark keeps at most a few registrations alive at once, so a ring of
// records is enough.
kt::LibraryRecord g_records[16];
std::uint32_t g_next = 0;
}  // namespace

extern "C" {

// name, 0, 0xFFFE in registers; 0, &index, 0, description pushed in order
// (declared reversed), removed by the callee.
std::int32_t KT_REGCALL RegisterDLLs(const char* name, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                     std::uint32_t, std::int32_t* index, std::uint32_t) {
    HMODULE module = LoadLibraryA(name);
    if (!module) return 0;
    std::uint32_t slot = g_next++ % 16;
    g_records[slot].module = reinterpret_cast<std::uintptr_t>(module);
    *index = static_cast<std::int32_t>(slot);
    return 1;
}

const kt::LibraryRecord* KT_REGCALL GetDLLInfo(std::int32_t index) {
    return index >= 0 && index < 16 ? &g_records[index] : nullptr;
}

kt::Bool8 KT_REGCALL UnRegisterDLL(std::uintptr_t module) {
    return FreeLibrary(reinterpret_cast<HMODULE>(module)) ? 1 : 0;
}

std::int32_t KT_REGCALL GetDLLCount() { return 0; }
const kt::LibraryRecord* KT_REGCALL GetDLLInfoByHandle(std::uint32_t) { return nullptr; }

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_MODREG_ENTRIES)
