// Benchmark reference libraries: a DLL with the toolchain's run-time start-up and nothing of its own.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
