// Reference sibling libraries: settings files, logs and traces shared by all five.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt_service {

// One "key = value" line of a settings file; keys keep their case, both sides
// are trimmed. Blank lines and lines starting with '#' or ';' are skipped.
struct Setting {
    int line;
    std::string key;
    std::string value;
};

struct Settings {
    bool found = false;             // the file exists and could be read
    std::vector<Setting> entries;   // in file order
    std::vector<std::string> errors;  // "line N: ..." for each line without '='

    // The value of the last entry whose key equals name (case-insensitive), or fallback.
    std::string get(const std::string& name, const std::string& fallback = "") const;
    bool flag(const std::string& name, bool fallback) const;  // yes/no, on/off, true/false, 1/0
};

// Parses a settings text.
Settings parse_settings(const std::string& text);

// A library's own context: the folder it was loaded from and its name ("KEYLINE").
class Library {
public:
    explicit Library(const char* name) : name_(name) {}

    const std::string& name() const { return name_; }
    // The folder of the module that holds this code, with a trailing backslash.
    std::string folder() const;
    // <folder><name>.INI, read at each call so that an edit is seen at once.
    Settings settings() const;
    // Appends one line to <folder><name>.LOG, unless the settings say "log = off".
    void log(const std::string& line) const;
    // Where key data may go: "console", "log", or "" (tracing off, the default).
    // The environment variable KT_TRACE, when set, overrides the "trace" setting.
    std::string trace_target(const Settings& settings) const;
    // One whole line for the console: to the host's KtTraceSink when its
    // executable exports one, otherwise one write of the line and LF to stdout.
    void console(const std::string& line) const;
    // Writes a trace line to the trace target; nothing when tracing is off.
    void trace(const Settings& settings, const std::string& line) const;

private:
    std::string name_;
};

// printf-style formatting of our own texts (never of a caller's text).
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Equal texts without regard to case (ASCII).
bool same_text(const std::string& a, const std::string& b);

}  // namespace kt_service
