// The tests' process runner.
#include "runner.h"

#include <gtest/gtest.h>

namespace kt_test {
namespace {

// Sets the variables for as long as it lives, then gives each its old value (or none) back.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const std::vector<std::pair<std::string, std::string>>& variables) {
        for (const auto& [name, value] : variables) {
            // With no buffer the call returns the size needed, terminating null included, or 0
            // when the variable does not exist. A variable set to an empty value thus gives 1,
            // which keeps it apart from an absent one.
            DWORD n = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
            std::string old;
            if (n > 0) {
                old.resize(n);
                // On success the second call returns the length without the null, so this trims
                // the string: "abc" needs 4, then is cut to 3.
                old.resize(GetEnvironmentVariableA(name.c_str(), &old[0], n));
            }
            saved_.push_back({name, old, n > 0});
            SetEnvironmentVariableA(name.c_str(), value.c_str());
        }
    }
    ~EnvironmentScope() {
        // A null value deletes the variable, so one that was absent before is absent again, not
        // left empty.
        for (const Saved& s : saved_) SetEnvironmentVariableA(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> saved_;
};

// Moves what the pipe holds now into text; false once its writers have all gone.
bool drain(HANDLE pipe, std::string& text) {
    DWORD available = 0;
    // Peeking does not wait, while ReadFile on an empty pipe would block and keep the caller from
    // its time limit and from the other pipe.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    char chunk[4096];
    while (available > 0) {
        DWORD n = 0;
        // Asks for no more than the peek found, so the read does not wait: 5000 bytes come as
        // 4096, then 904.
        if (!ReadFile(pipe, chunk, sizeof chunk < available ? sizeof chunk : available, &n, nullptr) || n == 0)
            return false;
        text.append(chunk, n);
        available -= n;
    }
    return true;
}

}  // namespace

ProcessResult run_process(const std::string& command_line, const ProcessOptions& options) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        ADD_FAILURE() << "no pipe for " << command_line << ": error " << GetLastError();
        return result;
    }
    // Both ends were created inheritable; the program is to get only the write end. A read end
    // held there would keep the pipe alive after this process closes its own.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    if (options.separate_stderr) {
        if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
            ADD_FAILURE() << "no pipe for " << command_line << ": error " << GetLastError();
            CloseHandle(out_read), CloseHandle(out_write);
            return result;
        }
        SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // With a handle given here and stderr not separate, out still collects stderr alone.
    startup.hStdOutput = options.stdout_handle ? options.stdout_handle : out_write;
    startup.hStdError = options.separate_stderr ? err_write : out_write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    auto wide = [&](const std::string& text) {
        UINT code_page = options.utf8 ? CP_UTF8 : CP_ACP;
        // The extra element keeps the buffer from being empty. For empty text the conversion
        // returns 0, the result is empty, and an empty directory then becomes the null that means
        // this process's own folder.
        std::wstring out(text.size() + 1, L'\0');
        int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                    static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    };
    std::wstring line = wide(command_line), directory = wide(options.directory);
    {
        EnvironmentScope environment(options.environment);
        // CreateProcessW may write into its command line, hence a buffer of our own. The TRUE lets
        // the program inherit the pipe ends.
        result.started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        directory.empty() ? nullptr : directory.c_str(), &startup, &process) != 0;
    }
    DWORD start_error = GetLastError();
    // Our copies of the write ends must go now: while one is open the pipe still has a writer,
    // drain never returns false, and the loop below would run to the time limit.
    CloseHandle(out_write);
    if (err_write) CloseHandle(err_write);
    if (!result.started) {
        ADD_FAILURE() << "cannot start " << command_line << ": error " << start_error;
        CloseHandle(out_read);
        if (err_read) CloseHandle(err_read);
        return result;
    }
    // Both pipes are read as the program writes, so that neither fills while the other is waited on.
    const DWORD begun = GetTickCount();
    bool out_open = true, err_open = err_read != nullptr;
    while (out_open || err_open) {
        std::size_t before = result.out.size() + result.err.size();
        if (out_open) out_open = drain(out_read, result.out);
        if (err_open) err_open = drain(err_read, result.err);
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - begun > options.timeout_ms) break;
        if (result.out.size() + result.err.size() == before) Sleep(2);
    }
    // A program can close its outputs before it ends, so it gets what remains of the limit: 1500
    // ms used of 20000 leaves 18500. With nothing left the wait only asks whether it has ended.
    DWORD left = GetTickCount() - begun;
    left = left < options.timeout_ms ? options.timeout_ms - left : 0;
    result.finished = WaitForSingleObject(process.hProcess, left) == WAIT_OBJECT_0;
    if (!result.finished) {
        TerminateProcess(process.hProcess, 999);
        // TerminateProcess returns before the process is gone; without this wait the exit code
        // could still read as that of a running process.
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(out_read);
    if (err_read) CloseHandle(err_read);
    return result;
}

std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string l = output.substr(start, end - start);
        // One CR at most is removed, and empty lines are kept: "a\r\n\r\nb\n" gives "a", "" and
        // "b".
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

}  // namespace kt_test
