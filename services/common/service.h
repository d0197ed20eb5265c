// Reference sibling libraries: their folder, settings, log, traces and console lines, shared by all five.
//
// Nothing here may need the loader lock once a library's own threads run: a
// driver's unload holds that lock while it waits for the port's delivery
// thread, so the folder is worked out at process attach and the settings, the
// trace target and the host's trace sink when the settings are read (at load,
// Open or SetupKeyEvent), never on a key event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "settings.h"

namespace kt_service {

// The host's trace sink, which a host executable may export as "KtTraceSink":
// library is the short name ("KEYLINE"), line one whole line without a newline.
// It may be called on any thread, also while a driver's unload waits for it.
using TraceSink = void(__attribute__((stdcall)) *)(const char* library, const char* line);

class Library;

// Where one reading of the settings sends key data: nowhere (the default), the
// console or the log. Copied into whatever uses it; costs nothing when off.
class Trace {
public:
    enum Target : std::uint8_t { kOff, kConsole, kLog };
    Trace() = default;
    Trace(const Library* lib, Target target) : lib_(lib), target_(target) {}
    bool on() const { return target_ != kOff; }
    Target target() const { return target_; }
    // Writes one line; test on() first, so that nothing is formatted when tracing is off.
    void write(const std::string& line) const;

private:
    const Library* lib_ = nullptr;
    Target target_ = kOff;
};

// A library's own context: its name ("KEYLINE"), its folder, its settings' schema.
class Library {
public:
    using SchemaOf = const Schema& (*)();
    // A library without settings (the registry) gives no schema.
    explicit Library(const char* name, SchemaOf schema = nullptr) : name_(name), schema_(schema) {}

    // From DllMain at process attach: works out the folder of module (the library itself).
    void attach(void* module);

    const std::string& name() const { return name_; }
    // The library's folder as UTF-8 text, with a trailing backslash; empty
    // when the system cannot tell (then no file of the library is opened).
    const std::string& folder() const { return folder_; }
    // Reads <folder><name>.INI with the library's schema, logs every problem in
    // it, and takes from it (and from KT_TRACE) the log switch, the trace
    // target and the host's trace sink for what follows.
    Settings read_settings();
    // The trace of the settings read last.
    Trace trace() const { return trace_; }
    // Appends one line to <folder><name>.LOG, unless the settings read last say "log = off".
    void log(const std::string& line) const;
    // One whole line to the host's trace sink, or else to stdout in one write.
    void console(const std::string& line) const;

private:
    void append_log(const std::string& line) const;

    std::string name_;
    SchemaOf schema_;
    std::string folder_;
    std::string log_path_;
    std::atomic<bool> log_on_{true};
    std::atomic<TraceSink> sink_{nullptr};
    Trace trace_;
};

}  // namespace kt_service
