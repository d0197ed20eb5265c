// kbdhost, the demo host: its one writer of output.
#include "output.h"

#include "paths.h"

#include "settings.h"
#include "text_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kbdhost {
namespace {

// Held only around a write: the sink may be called on a port thread while
// the main thread is inside FreeLibrary, so nothing under it waits for
// anything else (no loader lock, no other lock).
CRITICAL_SECTION g_write;
bool g_failed = false;
std::string g_failure;  // the first failed write: which stream, and the system's reason

void write(Stream stream, const std::string& bytes) {
    FILE* f = stream == Stream::out ? stdout : stderr;
    EnterCriticalSection(&g_write);
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) {
        DWORD code = GetLastError();
        int number = errno;
        if (!g_failed)
            g_failure = std::string(stream == Stream::out ? "stdout" : "stderr") + " cannot be written: " +
                        (code ? system_error(code) : std::string(std::strerror(number)));
        g_failed = true;
    }
    LeaveCriticalSection(&g_write);
}

}  // namespace

void start_output() {
    InitializeCriticalSection(&g_write);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void write_line(Stream stream, const std::string& line) { write(stream, line + "\n"); }

void write_text(Stream stream, const std::string& text) { write(stream, text); }

void out(const std::string& line) { write_line(Stream::out, line); }

void err(const std::string& line) { write_line(Stream::err, "kbdhost: " + line); }

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = kt_service::vstrf(format, args);
    va_end(args);
    return text;
}

bool output_failed() {
    EnterCriticalSection(&g_write);
    bool failed = g_failed;
    LeaveCriticalSection(&g_write);
    return failed;
}

std::string output_failure() {
    EnterCriticalSection(&g_write);
    std::string failure = g_failure;
    LeaveCriticalSection(&g_write);
    return failure;
}

std::string system_error(std::uint32_t code, const std::string& subject) { return kt_service::system_text(code, subject); }

std::wstring widen(const std::string& text) { return kt_service::wide_path(text); }

std::string narrow(const std::wstring& text) { return kt_service::utf8_path(text); }

std::string full_path(const std::string& path) {
    const std::wstring wide = kt_service::wide_path(path);
    DWORD n = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    return n > 0 && n < full.size() ? kt_service::utf8_path(full.substr(0, n)) : path;
}

}  // namespace kbdhost

extern "C" void __stdcall KtTraceSink(const char* /*library*/, const char* line) {
    kbdhost::write_line(kbdhost::Stream::out, line ? line : "");
}
