// The library's load and unload as a host process sees them, each in a child process of its own.
#include <string>

#include "driver_fixture.h"

namespace {

using kt_test::Calls;
using kt_test::same_calls;

struct ChildResult {
    DWORD exit_code;
    bool finished;
    Calls lines;
};

// Runs a program with FAKE_ECHO set and collects the lines it prints.
ChildResult run_child(const std::string& command_line, const char* directory = nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA("FAKE_ECHO", "1");
    std::string line = command_line;
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, directory, &startup, &process);
    SetEnvironmentVariableA("FAKE_ECHO", nullptr);
    CloseHandle(write_end);
    ChildResult result{~0u, false, {}};
    if (!started) {
        CloseHandle(read_end);
        ADD_FAILURE() << "cannot start " << command_line << ": " << GetLastError();
        return result;
    }
    std::string output;
    char chunk[4096];
    DWORD n;
    while (ReadFile(read_end, chunk, sizeof chunk, &n, nullptr) && n > 0) output.append(chunk, n);
    result.finished = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    if (!result.finished) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(read_end);
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string l = output.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        result.lines.push_back(l);
    }
    return result;
}

// The lines after the host's own marker.
Calls after(const Calls& lines, const std::string& marker) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == marker) return Calls(lines.begin() + i + 1, lines.end());
    ADD_FAILURE() << "no " << marker << " in the child's output";
    return {};
}

class Lifecycle : public kt_test::DriverTest {
protected:
    std::string child(const std::string& scenario_dir, const char* how) {
        return "lifecycle_child.exe \"" + scenario_dir + "\" " + how;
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
    // The child runs in a folder without FAULTS32.DLL and loads the driver by path.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "kt_noservice_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string exe = dir + "\\load_probe.exe";
    ASSERT_TRUE(CopyFileA("load_probe.exe", exe.c_str(), FALSE));
    ChildResult r = run_child("\"" + exe + "\" " KT_DRIVER_PATH, dir.c_str());
    DeleteFileA(exe.c_str());
    RemoveDirectoryA(dir.c_str());
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.lines, Calls{"LoadLibraryA failed: 126"});
}

}  // namespace
