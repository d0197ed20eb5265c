// Reference sibling libraries: what every reader of outside text shares (plain C++, no platform headers).
#include "text.h"

namespace kt_service {
namespace {

// The encoding a text's first bytes announce, or nullptr for none that this reader refuses.
const char* foreign_encoding(std::string_view t) {
    auto starts = [&](std::string_view prefix) { return t.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    // The order matters: the UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF
    // FE, so testing the shorter one first would name the wrong encoding. The sv suffix keeps the
    // zero bytes that a plain literal would lose.
    if (starts("\xFF\xFE\0\0"sv)) return "UTF-32 (little-endian) text";
    if (starts("\0\0\xFE\xFF"sv)) return "UTF-32 (big-endian) text";
    if (starts("\xFF\xFE"sv)) return "UTF-16 (little-endian) text";
    if (starts("\xFE\xFF"sv)) return "UTF-16 (big-endian) text";
    // Without a byte-order mark: the zero bytes of an ASCII first character.
    if (t.size() >= 4 && t[0] && !t[1] && !t[2] && !t[3]) return "UTF-32 (little-endian) text without a byte-order mark";
    if (t.size() >= 4 && !t[0] && !t[1] && !t[2] && t[3]) return "UTF-32 (big-endian) text without a byte-order mark";
    // Must follow the four-byte tests: "A\0\0\0" matches here too and would be reported as UTF-16.
    if (t.size() >= 2 && t[0] && !t[1]) return "UTF-16 (little-endian) text without a byte-order mark";
    if (t.size() >= 2 && !t[0] && t[1]) return "UTF-16 (big-endian) text without a byte-order mark";
    return nullptr;
}

// The limit is checked after each digit, so n is at most max before the next multiplication and 64
// bits cannot overflow. With max 255, "256" runs 2, 25, 256 and fails. out is written only on
// success.
bool digits(std::string_view text, std::uint32_t base, std::uint32_t max, std::uint32_t& out) {
    if (text.empty()) return false;
    std::uint64_t n = 0;
    for (char c : text) {
        std::uint32_t d = c >= '0' && c <= '9'   ? static_cast<std::uint32_t>(c - '0')
                          : c >= 'a' && c <= 'f' ? static_cast<std::uint32_t>(c - 'a' + 10)
                          : c >= 'A' && c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                                 : 99;
        // The 99 given to a non-digit exceeds both bases, so this one test refuses signs and
        // blanks, and also 'a' (10) in a decimal number.
        if (d >= base) return false;
        n = n * base + d;
        if (n > max) return false;
    }
    out = static_cast<std::uint32_t>(n);
    return true;
}

}  // namespace

Lines split_lines(std::string_view text) {
    Lines result;
    if (const char* encoding = foreign_encoding(text)) {
        result.error = std::string("is ") + encoding + ", not UTF-8 or plain text; save it as UTF-8";
        return result;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t start = 0;
    while (start < text.size()) {
        // The explicit length 3 keeps the NUL in the search set; without it the set would end
        // before the NUL and such a byte would pass as text.
        std::size_t end = text.find_first_of(std::string_view("\r\n\0", 3), start);
        if (end != std::string_view::npos && text[end] == '\0') {
            // Lines already collected are dropped, so a refused text yields none of its content.
            result.lines.clear();
            int line = 1;  // the NUL's own line
            for (std::size_t i = 0; i < end; ++i)
                if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
            result.bad_line = line;
            result.error = "holds a NUL byte: not a text file (or text in UTF-16 or another wide encoding)";
            return result;
        }
        if (end == std::string_view::npos) end = text.size();
        result.lines.push_back(text.substr(start, end - start));
        // Steps over CR LF as one end: in "a\r\nb" end is 1 and start becomes 3. A final line end
        // adds no empty line, because start then equals the size and the loop stops.
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    return result;
}

std::string quoted(std::string_view word, std::size_t max) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "'";
    std::size_t cut = 0;
    for (; cut < word.size(); ++cut) {
        unsigned char c = static_cast<unsigned char>(word[cut]);
        std::string shown = c == '\r'   ? "\\r"
                            : c == '\n' ? "\\n"
                            : c == '\t' ? "\\t"
                            : c == '\\' ? "\\\\"
                            : c < 0x20 || c == 0x7F ? std::string("\\x") + kHex[c >> 4] + kHex[c & 15]
                                                    : std::string(1, static_cast<char>(c));
        // Cut where the shown text would pass max, but not inside a character (at most 3 bytes more).
        std::size_t length = out.size() - 1;
        // A UTF-8 continuation byte (10xxxxxx) may pass max, so a character begun within the limit
        // is finished. With max 40 and 39 shown, a two-byte character still fits whole, giving 41.
        // An escape is added whole or not at all.
        if (length + shown.size() > max && ((c & 0xC0) != 0x80 || length >= max + 3)) break;
        out += shown;
    }
    if (cut == word.size()) return out + "'";
    std::size_t characters = 0;
    // Counts the bytes that start a character, over the whole word and not just the part shown.
    for (char c : word) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return out + "...' (" + std::to_string(characters) + " characters)";
}

bool parse_number(std::string_view text, std::uint32_t max, std::uint32_t& out) {
    // A bare "0x" fails the size test and goes to the decimal branch, where the 'x' refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return digits(text.substr(2), 16, max, out);
    return digits(text, 10, max, out);
}

bool parse_decimal(std::string_view text, std::uint32_t max, std::uint32_t& out) {
    return digits(text, 10, max, out);
}

}  // namespace kt_service
