// Reference sibling libraries: what every reader of outside text shares (plain C++, no platform headers).
//
// A text is taken whole or refused: its lines end in LF, CR LF or a lone CR
// alike; a UTF-8 byte-order mark at its start is skipped; a text in UTF-16 or
// UTF-32, or holding a NUL byte anywhere, is refused and named as such. Bytes
// above 0x7F pass unchanged (UTF-8, or the system's code page for file names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kt_service {

// The most any reader takes from one file: 1 MiB. A larger file is refused, never cut.
constexpr std::size_t kMaxTextBytes = 1u << 20;

// A text cut into lines: the lines (1-based line n is lines[n - 1], without
// its line end), or, for a text that is not readable text, why and on which
// line (0: the text as a whole).
struct Lines {
    std::vector<std::string_view> lines;
    int bad_line = 0;
    std::string error;  // empty when the text is good
};

// Checks the encoding and splits the text; the views point into text.
Lines split_lines(std::string_view text);

// A word from outside as a message shows it: in single quotes, each control
// character and DEL as \r, \n, \t or \xNN, a backslash as \\, and cut after
// max characters with the word's full length ("'aaaa...' (200000 characters)").
std::string quoted(std::string_view word, std::size_t max = 40);

// A whole number written in decimal ("10"; "010" is ten, never octal) or in
// hexadecimal after 0x or 0X ("0x1C"): digits only, no sign, no blank, at most
// max. False for anything else. Device numbers and scan codes read this way.
bool parse_number(std::string_view text, std::uint32_t max, std::uint32_t& out);
// The same for decimal digits only (milliseconds, delays).
bool parse_decimal(std::string_view text, std::uint32_t max, std::uint32_t& out);

}  // namespace kt_service
