// FAULTS32.DLL, the reference error service: the message formatter (plain C++, no platform headers).
#include "formatter.h"

#include <cstring>

namespace faults32 {
namespace {

// Each add cuts to the room left, so text_ never exceeds kMaxMessage and room() cannot wrap below
// zero. ProcessFormatError depends on this limit when it stores the length in one byte.
class Message {
public:
    std::size_t room() const { return kMaxMessage - text_.size(); }
    void add(std::string_view s) { text_.append(s.substr(0, room())); }
    void add(char c) {
        if (room()) text_.push_back(c);
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Digits are written backwards from the end of the buffer; the longest result, "-2147483648",
// takes 11 of the 16 places.
std::string to_text(std::uint32_t value, char conversion) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    bool negative = conversion == 'd' && static_cast<std::int32_t>(value) < 0;
    // Unsigned negation gives the magnitude without signed overflow, even for 0x80000000
    // (2147483648).
    std::uint32_t n = negative ? 0u - value : value;
    const unsigned base = conversion == 'x' || conversion == 'X' ? 16 : 10;
    const char* set = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    // The body runs at least once, so zero gives "0".
    do {
        *--p = set[n % base];
        n /= base;
    } while (n);
    if (negative) *--p = '-';
    return std::string(p, end);
}

}  // namespace

std::string format_message(std::string_view text, const FormatArgument* arguments, std::int32_t high_index) {
    // high_index is the last valid index, so 2 means three arguments and -1 means none.
    const std::int32_t count = arguments && high_index >= 0 ? high_index + 1 : 0;
    std::int32_t next = 0;
    Message out;
    for (std::size_t i = 0; i < text.size() && out.room(); ++i) {
        char c = text[i];
        if (c != '%' || i + 1 == text.size()) {
            out.add(c);
            continue;
        }
        // Advancing i consumes the conversion character, so "%%d" gives a percent sign and then a
        // plain 'd'.
        char conversion = text[++i];
        bool integer = conversion == 'd' || conversion == 'u' || conversion == 'x' || conversion == 'X';
        if (conversion == '%') {
            out.add('%');
        } else if (!integer && conversion != 's') {
            out.add('%');
            out.add(conversion);
        } else if (next >= count) {
            out.add(std::string("<missing %") + conversion + ">");
        } else {
            // next advances before the tag is checked, so a mismatch does not shift the arguments
            // of later placeholders.
            const FormatArgument& arg = arguments[next++];
            if (integer && arg.tag == FormatArgument::kInteger) {
                out.add(to_text(arg.value, conversion));
            } else if (!integer && arg.tag == FormatArgument::kString) {
                const char* chars = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(arg.value));
                // A null string adds nothing; otherwise strnlen stops at the room left, even if no
                // NUL has been met.
                if (chars) out.add(std::string_view(chars, strnlen(chars, out.room())));
            } else {
                out.add(std::string("<bad %") + conversion + ">");
            }
        }
    }
    return out.take();
}

}  // namespace faults32
