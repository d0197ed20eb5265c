// Fuzzes the reference port's keystroke script reader.
#include <cstdint>
#include <string>

#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    keyline::Script s = keyline::parse_script(text);
    // Refused whole or taken whole: an error plays nothing.
    if (!s.error.empty() && !s.steps.empty()) __builtin_trap();
    for (char c : s.error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    if (s.error.size() > 200) __builtin_trap();
    int lines = 1;
    for (char c : text) lines += c == '\n' || c == '\r';
    int last = 0;
    for (const keyline::Step& step : s.steps) {
        if (step.line < last || step.line > lines) __builtin_trap();  // in file order
        last = step.line;
        if (step.kind == keyline::Step::kPause ? step.pause_ms > 60000 : step.code == 0) __builtin_trap();
    }
    // The same script with lone CR line ends reads the same.
    std::string cr = text;
    for (char& c : cr)
        if (c == '\n') c = '\r';
    if (text.find('\r') == std::string::npos) {
        keyline::Script again = keyline::parse_script(cr);
        if (again.steps.size() != s.steps.size() || again.error != s.error) __builtin_trap();
    }
    return 0;
}
