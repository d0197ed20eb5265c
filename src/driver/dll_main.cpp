// The library's entry point.
#include <windows.h>

#include "driver/modules.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        kt::modules::attach(reinterpret_cast<std::uintptr_t>(instance));
        break;
    case DLL_PROCESS_DETACH:
        kt::modules::detach(reserved != nullptr);
        break;
    }
    return TRUE;
}
