// Fuzzes the reference libraries' settings reader with every library's schema.
#include <cstdint>
#include <string>

#include "schemas.h"
#include "settings.h"

namespace {

// The same text with every line end written as a lone CR.
std::string with_cr_line_ends(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kLibraries[] = {"KEYLINE", "KEYSYNTH", "DRVCONF", "FAULTS32"};
    const char* library = kLibraries[data[0] % 4];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const kt_service::Schema& schema = kt_service::schema_of(library);
    kt_service::Settings s = kt_service::parse_settings("X.INI", text, schema);

    int lines = 1;
    for (char c : text) lines += c == '\n' || c == '\r';
    for (const kt_service::Setting& e : s.entries) {
        if (e.line < 1 || e.line > lines) __builtin_trap();
        if (e.key.find_first_of("\r\n") != std::string::npos || e.value.find_first_of("\r\n") != std::string::npos)
            __builtin_trap();
    }
    for (const kt_service::Problem& p : s.problems) {
        if (p.line < 0 || p.line > lines) __builtin_trap();
        // A problem is one line, however long or strange the input: no line end, no control character, a bounded length.
        std::string t = p.text();
        for (char c : t)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
        if (t.size() > 400) __builtin_trap();
    }
    // Line ends do not change what is read.
    kt_service::Settings again = kt_service::parse_settings("X.INI", with_cr_line_ends(text), schema);
    if (again.entries.size() != s.entries.size() || again.problems.size() != s.problems.size()) __builtin_trap();
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        if (again.entries[i].value != s.entries[i].value || again.entries[i].line != s.entries[i].line) __builtin_trap();
    return 0;
}
