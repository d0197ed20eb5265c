// The library's entry point.
#include <windows.h>

#include "driver/modules.h"

namespace {

// The shared C++ runtime stays loaded for the rest of the process once the
// driver has brought it in. A host without a C++ runtime of its own would
// otherwise unload it (and the libraries it imports) with every unload of the
// driver, and each unload of the runtime leaves some 14 to 19 KB of its heap
// behind: a host that loads and unloads the driver all day would grow without
// end. Pinning is a one-time cost: the runtime's image and start-up data.
void keep_runtime_resident() {
    HMODULE runtime = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"libstdc++-6.dll", &runtime);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        keep_runtime_resident();
        kt::modules::attach(reinterpret_cast<std::uintptr_t>(instance));
        break;
    case DLL_PROCESS_DETACH:
        kt::modules::detach(reserved != nullptr);
        break;
    }
    return TRUE;
}
