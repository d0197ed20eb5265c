// Reference sibling libraries: their folder, settings, log, traces and console lines, shared by all five.
#include "service.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "text_file.h"

namespace kt_service {
void Trace::write(const std::string& line) const {
    if (target_ == kConsole) lib_->console(line);
    else if (target_ == kLog) lib_->log(line);
}

void Library::attach(void* module) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), path, sizeof path);
    if (n > 0 && n < sizeof path) {
        std::string full(path, n);
        std::size_t slash = full.find_last_of("\\/");
        if (slash != std::string::npos) folder_ = full.substr(0, slash + 1);
    }
    log_path_ = folder_ + name_ + ".LOG";
}

Settings Library::read_settings() {
    static const Schema none;
    Settings settings = read_settings_file(folder_ + name_ + ".INI", name_ + ".INI", schema_ ? schema_() : none);
    log_on_ = settings.flag("log", true);
    // Problems are logged even with "log = off": a setting refused in silence is a setting nobody knows is wrong.
    for (const Problem& p : settings.problems) append_log(p.text());

    char env[16];
    DWORD n = GetEnvironmentVariableA("KT_TRACE", env, sizeof env);
    std::string target = n > 0 && n < sizeof env ? std::string(env, n) : settings.get("trace", "off");
    trace_ = Trace(this, same_text(target, "console") ? Trace::kConsole : same_text(target, "log") ? Trace::kLog
                                                                                               : Trace::kOff);
    HMODULE host = GetModuleHandleA(nullptr);
    sink_ = host ? reinterpret_cast<TraceSink>(reinterpret_cast<void*>(GetProcAddress(host, "KtTraceSink"))) : nullptr;
    return settings;
}

void Library::log(const std::string& line) const {
    if (log_on_) append_log(line);
}

void Library::append_log(const std::string& line) const {
    FILE* f = std::fopen(log_path_.c_str(), "ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::fprintf(f, "%04u-%02u-%02u %02u:%02u:%02u %s %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond, name_.c_str(), line.c_str());
    std::fclose(f);
}

void Library::console(const std::string& line) const {
    if (TraceSink sink = sink_) {
        sink(name_.c_str(), line.c_str());
        return;
    }
    std::string whole = line + '\n';
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

}  // namespace kt_service
