// A library planted where no library should be looked for: it only records that it was loaded.
#include "fake_common.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) fake_recordf("PLANTED %s loaded", module_name(reinterpret_cast<std::uintptr_t>(self)).c_str());
    return TRUE;
}
