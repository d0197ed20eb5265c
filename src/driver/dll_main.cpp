// The library's entry point.
#include <windows.h>

#include "driver/modules.h"

// The library keeps no thread-local data of its own (thread_local, where used,
// is emulated by the GCC run-time DLL), so it needs no TLS directory: with one,
// the loader allocates and frees a TLS slot in every thread at every load and
// unload. The run-time start-up calls this initialiser only when it is set;
// defining it empty keeps the run-time's TLS support, and the directory, out of
// the link.
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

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
