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

namespace {

// The shared C++ runtime stays loaded for the rest of the process once the
// driver has brought it in. A host without a C++ runtime of its own would
// otherwise unload it (and the libraries it imports) with every unload of the
// driver, and each unload of the runtime leaves some 14 to 19 KB of its heap
// behind: a host that loads and unloads the driver all day would grow without
// end. Pinning is a one-time cost: the runtime's image and start-up data.
// GetModuleHandleExW (Windows XP and later) is bound here rather than imported, so
// that the driver's own imports stay within Windows 2000; there, where the runtime is
// one that loads, one more reference to the loaded runtime that is never given back
// keeps it just the same.
void keep_runtime_resident() {
    using GetModuleHandleExWFn = BOOL(WINAPI*)(DWORD, LPCWSTR, HMODULE*);
    constexpr wchar_t kRuntime[] = L"libstdc++-6.dll";
    HMODULE runtime = nullptr;
    auto pin = reinterpret_cast<GetModuleHandleExWFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetModuleHandleExW")));
    if (pin) {
        pin(GET_MODULE_HANDLE_EX_FLAG_PIN, kRuntime, &runtime);
        return;
    }
    // The runtime is a load-time import, so it is loaded, and the loader answers a
    // module name that is loaded with that module, wherever it lies: this only counts
    // a reference and searches no folder.
    if (GetModuleHandleW(kRuntime)) LoadLibraryW(kRuntime);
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
