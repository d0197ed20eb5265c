// fakectl.dll: the log and knobs that the doubles and the test hosts share.
#define FAKECTL_BUILD
#include "fakectl.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Holds one log and one set of knobs per process, so that the doubles and the test code in
// different modules see the same state. DllMain creates the lock and the log before fake_reset
// first uses them. The functions that touch the log take the lock for each access, while
// fake_knobs hands out a bare address that no lock covers.
CRITICAL_SECTION g_lock;
std::vector<std::string>* g_log;
FakeKnobs g_knobs;
bool g_echo = false;

struct Lock {
    Lock() { EnterCriticalSection(&g_lock); }
    ~Lock() { LeaveCriticalSection(&g_lock); }
};
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_lock);
        g_log = new std::vector<std::string>();
        // With no buffer the call returns the size the value needs, or 0 when the variable is not
        // set, so the echo does not depend on what the value says.
        g_echo = GetEnvironmentVariableA("FAKE_ECHO", nullptr, 0) != 0;
        fake_reset();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by a host that loads and unloads the driver: nothing stays behind.
        delete g_log;
        g_log = nullptr;
        DeleteCriticalSection(&g_lock);
    }
    return TRUE;
}

FAKECTL_API FakeKnobs* fake_knobs() { return &g_knobs; }

FAKECTL_API void fake_reset() {
    Lock lock;
    g_log->clear();
    std::memset(&g_knobs, 0, sizeof g_knobs);
    // The nonzero defaults must follow the memset, which also clears report_hook and both message
    // strings.
    g_knobs.registry_result = 1;
    g_knobs.unregister_result = 1;
    g_knobs.generator_handle = 0x1234;
    g_knobs.provider_answer = 0;
}

FAKECTL_API void fake_record(const char* line) {
    Lock lock;
    g_log->emplace_back(line);
    if (g_echo) {  // a child process's log reaches its parent even from its last moments
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

FAKECTL_API void fake_recordf(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fake_record(line);
}

FAKECTL_API int fake_log_size() {
    Lock lock;
    return static_cast<int>(g_log->size());
}

FAKECTL_API int fake_log_copy(int index, char* buffer, int size) {
    Lock lock;
    if (index < 0 || index >= static_cast<int>(g_log->size())) return -1;
    // The reference holds only under the lock, since another thread's fake_record may move the
    // strings; hence the copy into the caller's buffer.
    const std::string& line = (*g_log)[index];
    if (size > 0) {
        std::snprintf(buffer, size, "%s", line.c_str());
    }
    // The full length, even when the copy was cut to fit.
    return static_cast<int>(line.size());
}

FAKECTL_API void fake_log_clear() {
    Lock lock;
    g_log->clear();
}
