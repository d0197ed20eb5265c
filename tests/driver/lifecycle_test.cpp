// The library's load and unload as a host process sees them, each in a child process of its own.
#include <cstring>
#include <string>

#include "child.h"
#include "driver_fixture.h"

namespace {

DWORD WINAPI port_thread(LPVOID) {
    for (;;) {
        std::uint32_t routine = fake_knobs()->key_event_routine;
        if (routine) fake_call_regs(reinterpret_cast<void*>(routine), 0x1E, 0, 0, nullptr, 0, nullptr);
    }
}

// The child: loads the driver from its scenario folder, opens the session and
// ends as told. Arguments: the scenario folder, then free, exit or exit-typing.
KT_CHILD(lifecycle) {
    if (argc != 2) return 2;
    SetDllDirectoryA(argv[0]);
    HMODULE driver = LoadLibraryA(KT_DRIVER_PATH);
    if (!driver) return 3;
    KTOLMAR_ENTRIES entries;
    if (!KTOLMAR_BIND_ENTRIES(&entries, driver, GetProcAddress)) return 4;
    entries.Init(1);
    if (std::strcmp(argv[1], "free") == 0) {
        fake_record("host.FreeLibrary");
        FreeLibrary(driver);
        fake_record("host.exit");
        return 0;
    }
    if (std::strcmp(argv[1], "exit-typing") == 0) {
        // A port thread still delivering events through the relay while the process ends.
        CreateThread(nullptr, 0, port_thread, nullptr, 0, nullptr);
        Sleep(50);
    }
    fake_record("host.exit");
    ExitProcess(0);
}

using kt_test::Calls;
using kt_test::after;
using kt_test::ChildResult;
using kt_test::run_child;
using kt_test::same_calls;

class Lifecycle : public kt_test::DriverTest {
protected:
    std::string child(const std::string& scenario_dir, const char* how) {
        return kt_test::child_command("lifecycle", "\"" + scenario_dir + "\" " + how);
    }
};

TEST_F(Lifecycle, FreeingTheLibraryClosesTheSessionAndReleasesInOrder) {
    kt_test::Scenario scenario(kt_test::full_scenario());
    ChildResult r = run_child(child(scenario.dir(), "free"));
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(same_calls({"KEYLINE.ResetKeyEvent()", "KEYSYNTH.Close(1234)", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
                            "MODREG.UnRegisterDLL(KEYSYNTH.DLL)", "MODREG.UnRegisterDLL(KEYLINE.DLL)", "host.exit"},
                           after(r.lines, "host.FreeLibrary")));
}

TEST_F(Lifecycle, EndingTheProcessCallsNoSiblingAndNeitherCrashesNorHangs) {
    kt_test::Scenario scenario(kt_test::full_scenario());
    for (const char* how : {"exit", "exit-typing"}) {
        ChildResult r = run_child(child(scenario.dir(), how));
        EXPECT_TRUE(r.finished) << how;
        EXPECT_EQ(r.exit_code, 0u) << how;
        Calls closing;  // key events of the typing thread may still arrive; nothing else may
        for (const std::string& line : after(r.lines, "host.exit"))
            if (line.find("KeyEvent") == std::string::npos) closing.push_back(line);
        EXPECT_TRUE(same_calls({}, closing)) << how;
    }
}

TEST_F(Lifecycle, TheDriverDoesNotLoadWithoutTheErrorService) {
    // The C host (linked statically: it needs nothing beside it) runs in a folder without
    // FAULTS32.DLL and loads the driver by path.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "kt_noservice_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string exe = dir + "\\c_host.exe";
    ASSERT_TRUE(CopyFileA("c_host.exe", exe.c_str(), FALSE));
    ChildResult r = run_child("\"" + exe + "\" \"" + dir + "\" 1 only-load", dir.c_str());
    DeleteFileA(exe.c_str());
    RemoveDirectoryA(dir.c_str());
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.lines, Calls{"host.load failed 126"});
}

}  // namespace
