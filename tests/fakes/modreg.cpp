// Recording library registry: registers by loading, answers records, unregisters by freeing.
#include "common/records.h"
#include "fake_common.h"

#include "common/library_search.h"

REGSTUB(MODREG, RegisterDLLs, on_register_dlls, 16, 28);
REGSTUB(MODREG, GetDLLCount, on_get_dll_count, 0, 0);
REGSTUB(MODREG, GetDLLInfo, on_get_dll_info, 0, 4);
REGSTUB(MODREG, GetDLLInfoByHandle, on_get_dll_info_by_handle, 0, 4);
REGSTUB(MODREG, UnRegisterDLL, on_unregister_dll, 0, 4);

namespace {
kt::LibraryRecord g_records[64];
int g_count = 0;
}  // namespace

// Registers: EAX name, EDX 0, ECX 0xFFFE; pushed in order 0, &index, 0,
// &description, so the description lies nearest the return address.
FAKE_EXPORT std::uint32_t on_register_dlls(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
                                           const std::uint32_t* stack) {
    const char* name = reinterpret_cast<const char*>(eax);
    std::int32_t* index = reinterpret_cast<std::int32_t*>(stack[2]);
    fake_recordf("MODREG.RegisterDLLs(%s,%X,%X,%X,%s,%X,%s)", name ? name : "<null>", edx, ecx, stack[3], ptr(index),
                 stack[1], short_text(reinterpret_cast<const void*>(stack[0])).c_str());
    std::int32_t result = fake_knobs()->registry_result;
    if (result <= 0) return static_cast<std::uint32_t>(result);
    // Found as the reference registry finds it: by the search rule, beside itself.
    HMODULE module = reinterpret_cast<HMODULE>(kt::library_search::load(kt::library_search::own_module(), name));
    if (!module || g_count == 64) return 0;
    g_records[g_count] = {reinterpret_cast<std::uintptr_t>(module)};
    *index = g_count++;
    return static_cast<std::uint32_t>(result);
}

FAKE_EXPORT std::uint32_t on_get_dll_info(std::uint32_t eax, std::uint32_t, std::uint32_t, const std::uint32_t*) {
    fake_recordf("MODREG.GetDLLInfo(%X)", eax);
    if (fake_knobs()->registry_null_record || eax >= 64) return 0;
    return reinterpret_cast<std::uintptr_t>(&g_records[eax]);
}

FAKE_EXPORT std::uint32_t on_unregister_dll(std::uint32_t eax, std::uint32_t, std::uint32_t, const std::uint32_t*) {
    fake_recordf("MODREG.UnRegisterDLL(%s)", module_name(eax).c_str());
    for (int i = 0; i < g_count; ++i)
        if (g_records[i].module == eax) {
            g_records[i].module = 0;
            break;
        }
    FreeLibrary(reinterpret_cast<HMODULE>(eax));  // also a handle loaded without registering
    return 0xABCDEF00u | fake_knobs()->unregister_result;  // only the low byte is the Boolean
}

FAKE_EXPORT std::uint32_t on_get_dll_count(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint32_t*) {
    fake_record("MODREG.GetDLLCount()");
    return static_cast<std::uint32_t>(g_count);
}

FAKE_EXPORT std::uint32_t on_get_dll_info_by_handle(std::uint32_t eax, std::uint32_t, std::uint32_t,
                                                    const std::uint32_t*) {
    fake_recordf("MODREG.GetDLLInfoByHandle(%X)", eax);
    return 0;
}

// A registry that is unloaded gives back what is still registered, and says so:
// a driver that forgets an UnRegisterDLL shows up in the log.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        for (int i = 0; i < g_count; ++i) {
            if (g_records[i].module == 0) continue;
            fake_recordf("MODREG.detach frees %s", module_name(g_records[i].module).c_str());
            FreeLibrary(reinterpret_cast<HMODULE>(g_records[i].module));
        }
    }
    return TRUE;
}
