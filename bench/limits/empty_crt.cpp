// Benchmark reference libraries: a DLL with the toolchain's run-time start-up and nothing of its own,
// started as the driver is (without the run-time's TLS support; see src/driver/dll_main.cpp).
#include <windows.h>

extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
