// Reference sibling libraries: settings files, logs and traces shared by all five.
#include "service.h"

#include <windows.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kt_service {
namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The host's KtTraceSink, when its executable exports one: looked up while the
// settings are read, on the caller's thread, so that no thread of the library
// needs the loader lock to reach it later.
using TraceSink = void(__stdcall*)(const char* library, const char* line);
TraceSink g_sink = nullptr;
bool g_sink_looked_up = false;

void look_up_sink() {
    if (g_sink_looked_up) return;
    g_sink = reinterpret_cast<TraceSink>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), "KtTraceSink")));
    g_sink_looked_up = true;
}

bool read_file(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return true;
}

}  // namespace

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}


std::string Settings::get(const std::string& name, const std::string& fallback) const {
    std::string value = fallback;
    for (const Setting& s : entries)
        if (same_text(s.key, name)) value = s.value;
    return value;
}

bool Settings::flag(const std::string& name, bool fallback) const {
    std::string v = get(name);
    if (v.empty()) return fallback;
    for (const char* yes : {"yes", "on", "true", "1"})
        if (same_text(v, yes)) return true;
    for (const char* no : {"no", "off", "false", "0"})
        if (same_text(v, no)) return false;
    return fallback;
}

Settings parse_settings(const std::string& text) {
    Settings settings;
    settings.found = true;
    std::size_t start = 0;
    for (int line = 1; start <= text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = trim(text.substr(start, end - start));
        start = end + 1;
        if (raw.empty() || raw[0] == '#' || raw[0] == ';') continue;
        std::size_t eq = raw.find('=');
        if (eq == std::string::npos) {
            settings.errors.push_back(strf("line %d: expected 'key = value'", line));
            continue;
        }
        settings.entries.push_back({line, trim(raw.substr(0, eq)), trim(raw.substr(eq + 1))});
    }
    return settings;
}

std::string Library::folder() const {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&parse_settings), &module);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n == 0 || n >= sizeof path) return ".\\";
    std::string full(path, n);
    std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? ".\\" : full.substr(0, slash + 1);
}

Settings Library::settings() const {
    look_up_sink();
    std::string text;
    if (!read_file(folder() + name_ + ".INI", text)) return Settings{};
    return parse_settings(text);
}

void Library::log(const std::string& line) const {
    if (!settings().flag("log", true)) return;
    FILE* f = std::fopen((folder() + name_ + ".LOG").c_str(), "ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::fprintf(f, "%04u-%02u-%02u %02u:%02u:%02u %s %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond, name_.c_str(), line.c_str());
    std::fclose(f);
}

std::string Library::trace_target(const Settings& settings) const {
    char env[16];
    DWORD n = GetEnvironmentVariableA("KT_TRACE", env, sizeof env);
    std::string target = n > 0 && n < sizeof env ? std::string(env, n) : settings.get("trace", "off");
    if (same_text(target, "console")) return "console";
    if (same_text(target, "log")) return "log";
    return "";
}

void Library::trace(const Settings& settings, const std::string& line) const {
    std::string target = trace_target(settings);
    if (target == "console") {
        console(line);
    } else if (target == "log") {
        log(line);
    }
}

void Library::console(const std::string& line) const {
    if (g_sink) {
        g_sink(name_.c_str(), line.c_str());
        return;
    }
    std::string whole = line + "\n";  // one write, so that lines of two threads never mix
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

std::string strf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return std::string();
    return std::string(buffer, n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1);
}

}  // namespace kt_service
