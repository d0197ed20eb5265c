// KEYLINE.DLL, the reference keyboard port: keystroke scripts (plain C++, no platform headers).
#include "script.h"

#include <cctype>

#include "text.h"

namespace keyline {
namespace {

struct Name {
    const char* name;
    std::uint16_t code;
};

// The first name of a code is the one traces show.
const Name kNames[] = {
    {"A", 0x1E}, {"B", 0x30}, {"C", 0x2E}, {"D", 0x20}, {"E", 0x12}, {"F", 0x21}, {"G", 0x22},
    {"H", 0x23}, {"I", 0x17}, {"J", 0x24}, {"K", 0x25}, {"L", 0x26}, {"M", 0x32}, {"N", 0x31},
    {"O", 0x18}, {"P", 0x19}, {"Q", 0x10}, {"R", 0x13}, {"S", 0x1F}, {"T", 0x14}, {"U", 0x16},
    {"V", 0x2F}, {"W", 0x11}, {"X", 0x2D}, {"Y", 0x15}, {"Z", 0x2C},
    {"0", 0x52}, {"1", 0x4F}, {"2", 0x50}, {"3", 0x51}, {"4", 0x4B}, {"5", 0x4C}, {"6", 0x4D},
    {"7", 0x47}, {"8", 0x48}, {"9", 0x49}, {"00", 0x5252}, {".", 0x53}, {"Dot", 0x53},
    {"+", 0x4E}, {"Plus", 0x4E}, {"-", 0x4A}, {"Minus", 0x4A}, {"*", 0x37}, {"Times", 0x37},
    {"/", 0xE035}, {"Divide", 0xE035},
    {"Esc", 0x01}, {"Backspace", 0x0E}, {"BkSp", 0x0E}, {"Enter", 0x1C},
    {"Shift", 0x2A}, {"RShift", 0x36}, {"Ctrl", 0x1D}, {"Alt", 0x38},
};

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string with_line(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

std::uint16_t key_code(std::string_view word) {
    std::uint32_t code = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        return kt_service::parse_number(word, 0xFFFF, code) ? static_cast<std::uint16_t>(code) : 0;
    return code_of_name(word);
}

std::uint16_t code_of_name(std::string_view name) {
    for (const Name& n : kNames)
        if (same(name, n.name)) return n.code;
    return 0;
}

std::string name_of_code(std::uint16_t code) {
    for (const Name& n : kNames)
        if (n.code == code) return n.name;
    return "";
}

Script parse_script(std::string_view text) {
    Script script;
    kt_service::Lines lines = kt_service::split_lines(text);
    if (!lines.error.empty()) {
        script.error = lines.bad_line ? with_line(lines.bad_line, lines.error) : lines.error;
        return script;
    }
    std::vector<std::string_view> words;
    for (std::size_t n = 0; n < lines.lines.size() && script.error.empty(); ++n) {
        const int line = static_cast<int>(n + 1);
        std::string_view rest = lines.lines[n];
        rest = rest.substr(0, rest.find('#'));
        words.clear();
        for (std::size_t i = 0; i < rest.size();) {
            while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
            std::size_t j = i;
            while (j < rest.size() && !std::isspace(static_cast<unsigned char>(rest[j]))) ++j;
            if (j > i) words.push_back(rest.substr(i, j - i));
            i = j;
        }
        for (std::size_t w = 0; w < words.size(); ++w) {
            std::string_view word = words[w];
            if (same(word, "pause")) {
                std::uint32_t ms;
                if (w + 1 == words.size() || !kt_service::parse_decimal(words[w + 1], 60000, ms)) {
                    script.error = with_line(line, "pause needs milliseconds from 0 to 60000");
                    break;
                }
                script.steps.push_back({Step::kPause, 0, ms, line});
                ++w;
                continue;
            }
            bool make = true, brk = true;
            if (word.size() > 1 && (word[0] == '+' || word[0] == '-')) {
                make = word[0] == '+';
                brk = !make;
                word = word.substr(1);
            }
            std::uint16_t code = key_code(word);
            if (code == 0) {
                script.error = with_line(line, "unknown key " + kt_service::quoted(word));
                break;
            }
            if (make) script.steps.push_back({Step::kMake, code, 0, line});
            if (brk) script.steps.push_back({Step::kBreak, code, 0, line});
        }
    }
    if (!script.error.empty()) script.steps.clear();
    return script;
}

}  // namespace keyline
