// A child host for the load and unload tests: loads the driver in a scenario folder and ends as told.
//   lifecycle_child <scenario folder> free|exit|exit-typing
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "fakectl.h"
#include "k_tolmar.h"

static DWORD WINAPI port_thread(LPVOID) {
    for (;;) {
        std::uint32_t routine = fake_knobs()->key_event_routine;
        if (routine) fake_call_regs(reinterpret_cast<void*>(routine), 0x1E, 0, 0, nullptr, 0, nullptr);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SetDllDirectoryA(argv[1]);
    HMODULE driver = LoadLibraryA(KT_DRIVER_PATH);
    if (!driver) return 3;
    KTOLMAR_ENTRIES entries;
    if (!KTOLMAR_BIND_ENTRIES(&entries, driver, GetProcAddress)) return 4;
    entries.Init(1);
    if (std::strcmp(argv[2], "free") == 0) {
        fake_record("host.FreeLibrary");
        FreeLibrary(driver);
        fake_record("host.exit");
        return 0;
    }
    if (std::strcmp(argv[2], "exit-typing") == 0) {
        // A port thread still delivering events through the relay while the process ends.
        CreateThread(nullptr, 0, port_thread, nullptr, 0, nullptr);
        Sleep(50);
    }
    fake_record("host.exit");
    ExitProcess(0);
}
