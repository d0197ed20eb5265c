// Reference sibling libraries: the one reader of their settings files (plain C++, no platform headers).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kt_service {

// What the reader refused, with where and why.
struct Problem {
    std::string file;  // the settings file's name as shown ("KEYLINE.INI")
    int line;          // 0: the file as a whole
    std::string reason;
    std::string text() const;  // "KEYLINE.INI line 3: unknown setting 'frobnicate'; ignored"
};

// One accepted "key = value" line; keys keep their case, both sides are trimmed.
struct Setting {
    int line;
    std::string key;
    std::string value;
};

// A setting a library knows: its name (a trailing '*' names a family, "raise.*"),
// its documented default, and a check of a value ("" when good, else the reason).
struct Rule {
    const char* name;
    const char* fallback;
    std::function<std::string(const std::string& key, const std::string& value)> check;
};
using Schema = std::vector<Rule>;

struct Settings {
    bool found = false;             // the file exists and was read
    std::string file;               // its name as shown in problems
    std::vector<Setting> entries;   // the accepted lines, in file order
    std::vector<Problem> problems;  // the refused ones, in file order
    const Schema* schema = nullptr;

    // The value of the last accepted entry whose key equals name (without case);
    // otherwise the rule's default, or fallback for a name without a rule.
    std::string get(const std::string& name, const std::string& fallback = "") const;
    // A yes/no setting's value (yes/no, on/off, true/false, 1/0).
    bool flag(const std::string& name, bool fallback = false) const;
};

// Reads a settings text (see text.h for line ends, byte-order mark and
// encodings): blank lines and lines starting with '#' or ';' are comments;
// every other line is "key = value". A line without '=', a key no rule knows
// and a value its rule refuses are problems, and that setting alone keeps its
// default. A text that is not readable text is one problem, and every
// setting keeps its default.
Settings parse_settings(const std::string& file, std::string_view text, const Schema& schema);

// Checks for rules.
std::string check_flag(const std::string& key, const std::string& value);   // yes/no, on/off, true/false, 1/0
std::function<std::string(const std::string&, const std::string&)> check_choice(std::vector<std::string> choices);
std::function<std::string(const std::string&, const std::string&)> check_number(std::uint32_t low, std::uint32_t high);
std::string check_text(const std::string& key, const std::string& value);  // not empty

// The rules every library has: log = on, trace = off (console, log).
Rule log_rule();
Rule trace_rule();

// Parses a flag value; false when it is none of the words check_flag takes.
bool parse_flag(const std::string& value, bool& out);

// Equal texts without regard to case (ASCII).
bool same_text(std::string_view a, std::string_view b);

// printf-style formatting of our own texts (never of a caller's text), whole however long.
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* format, va_list args);

}  // namespace kt_service
