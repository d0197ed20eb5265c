// Reference sibling libraries: their folder, settings, log, traces and console lines, shared by all five.
#include "service.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "common/library_search.h"
#include "paths.h"
#include "text_file.h"

namespace kt_service {
void Trace::write(const std::string& line) const {
    if (target_ == kConsole) lib_->console(line);
    else if (target_ == kLog) lib_->log(line);
}

void Library::attach(void* module) {
    folder_ = utf8_path(kt::library_search::module_folder(reinterpret_cast<std::uintptr_t>(module)));
    if (!folder_.empty()) log_path_ = folder_ + name_ + ".LOG";
}

Settings Library::read_settings() {
    const std::string file = name_ + ".INI";
    static const Schema none;
    const Schema& schema = schema_ ? schema_() : none;
    Settings settings;
    if (folder_.empty()) {  // never a file of that name in some other folder
        settings.file = file;
        settings.schema = &schema;
        settings.problems.push_back({file, 0, "not read: the library's own folder cannot be known"});
    } else {
        settings = read_settings_file(folder_ + file, file, schema);
    }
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
    FILE* f = log_path_.empty() ? nullptr : open_file(log_path_, "ab");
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
