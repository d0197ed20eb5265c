// The one way the tests run another program: its output through pipes, a time limit, its exit code.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace kt_test {

struct ProcessOptions {
    std::string directory;      // its current folder; empty: this process's
    DWORD timeout_ms = 20000;   // then it is killed (finished stays false)
    bool separate_stderr = false;  // stderr apart in err; otherwise both in out, in the order written
    HANDLE stdout_handle = nullptr;  // an inheritable handle the program writes its stdout to, in place of out
    // Set in this process's environment while the program starts (it inherits them), then restored.
    std::vector<std::pair<std::string, std::string>> environment;
    // The command line and the directory are UTF-8 text, started with CreateProcessW: for
    // paths the ANSI code page cannot spell. Otherwise they are 8-bit text in that code page.
    bool utf8 = false;
};

struct ProcessResult {
    bool started = false;
    bool finished = false;  // ended by itself within the time limit
    DWORD exit_code = ~0u;
    std::string out, err;   // byte for byte as the program wrote them
};

// Runs command_line (the program first, quoted where it must be). A program that
// cannot be started fails the test that asked for it.
ProcessResult run_process(const std::string& command_line, const ProcessOptions& options = {});

// The output's lines, split at LF, each without a CR before it.
std::vector<std::string> lines_of(const std::string& output);

}  // namespace kt_test
