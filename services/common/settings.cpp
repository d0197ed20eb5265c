// Reference sibling libraries: the one reader of their settings files (plain C++, no platform headers).
#include "settings.h"

#include <cctype>
#include <cstdio>

#include "text.h"

namespace kt_service {
namespace {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

const Rule* rule_for(const Schema& schema, const std::string& key) {
    for (const Rule& r : schema) {
        std::string name = r.name;
        if (!name.empty() && name.back() == '*') {
            std::string stem = name.substr(0, name.size() - 1);
            if (key.size() >= stem.size() && same_text(key.substr(0, stem.size()), stem)) return &r;
        } else if (same_text(key, name)) {
            return &r;
        }
    }
    return nullptr;
}

// A setting's name as a problem shows it: as written, or quoted when it needs escaping or cutting.
std::string name_shown(const std::string& key) {
    std::string q = quoted(key);
    return q == "'" + key + "'" ? key : q;
}

}  // namespace

std::string Problem::text() const {
    return line > 0 ? file + " line " + std::to_string(line) + ": " + reason : file + ": " + reason;
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string vstrf(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n <= 0) return std::string();
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::string strf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrf(format, args);
    va_end(args);
    return text;
}

bool parse_flag(const std::string& value, bool& out) {
    for (const char* yes : {"yes", "on", "true", "1"})
        if (same_text(value, yes)) return out = true, true;
    for (const char* no : {"no", "off", "false", "0"})
        if (same_text(value, no)) return out = false, true;
    return false;
}

std::string check_flag(const std::string&, const std::string& value) {
    bool b;
    return parse_flag(value, b) ? "" : "is neither yes nor no (on/off)";
}

std::function<std::string(const std::string&, const std::string&)> check_choice(std::vector<std::string> choices) {
    return [choices](const std::string&, const std::string& value) -> std::string {
        std::string list;
        for (const std::string& c : choices) {
            if (same_text(value, c)) return "";
            list += (list.empty() ? "" : ", ") + c;
        }
        return "is not one of " + list;
    };
}

std::function<std::string(const std::string&, const std::string&)> check_number(std::uint32_t low, std::uint32_t high) {
    return [low, high](const std::string&, const std::string& value) -> std::string {
        std::uint32_t n;
        if (parse_decimal(value, high, n) && n >= low) return "";
        return "is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    };
}

std::string check_text(const std::string&, const std::string& value) { return value.empty() ? "needs a value" : ""; }

Rule log_rule() { return {"log", "on", check_flag}; }
Rule trace_rule() { return {"trace", "off", check_choice({"off", "console", "log"})}; }

std::string Settings::get(const std::string& name, const std::string& fallback) const {
    const Rule* rule = schema ? rule_for(*schema, name) : nullptr;
    std::string value = rule && rule->fallback ? rule->fallback : fallback;
    for (const Setting& s : entries)
        if (same_text(s.key, name)) value = s.value;
    return value;
}

bool Settings::flag(const std::string& name, bool fallback) const {
    bool b = fallback;
    std::string v = get(name, fallback ? "yes" : "no");
    return parse_flag(v, b) ? b : fallback;
}

Settings parse_settings(const std::string& file, std::string_view text, const Schema& schema) {
    Settings settings;
    settings.found = true;
    settings.file = file;
    settings.schema = &schema;
    Lines lines = split_lines(text);
    if (!lines.error.empty()) {
        settings.problems.push_back({file, lines.bad_line, lines.error + "; the library's defaults apply"});
        return settings;
    }
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        const int line = static_cast<int>(i + 1);
        std::string raw = trim(lines.lines[i]);
        if (raw.empty() || raw[0] == '#' || raw[0] == ';') continue;
        std::size_t eq = raw.find('=');
        if (eq == std::string::npos) {
            settings.problems.push_back({file, line, "expected 'setting = value', found " + quoted(raw) + "; ignored"});
            continue;
        }
        Setting s{line, trim(std::string_view(raw).substr(0, eq)), trim(std::string_view(raw).substr(eq + 1))};
        const Rule* rule = rule_for(schema, s.key);
        if (!rule) {
            settings.problems.push_back({file, line, "unknown setting " + quoted(s.key) + "; ignored"});
            continue;
        }
        std::string why = rule->check ? rule->check(s.key, s.value) : "";
        if (!why.empty()) {
            std::string fallback = rule->fallback ? std::string("; the default ") + rule->fallback + " applies"
                                                  : "; ignored";
            settings.problems.push_back({file, line, name_shown(s.key) + " " + quoted(s.value) + " " + why +
                                                         fallback});
            continue;
        }
        settings.entries.push_back(s);
    }
    return settings;
}

}  // namespace kt_service
