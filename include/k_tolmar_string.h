/* k_tolmar_string.h: the string value that the driver's exceptions carry.
 *
 * A string value is the address of the first character of a NUL-terminated
 * 8-bit text; the 32-bit length stands in the four bytes before it and a 32-bit
 * reference count in the four bytes before those (-1 for a constant text that
 * is never freed). The empty string is the null address. The memory comes from
 * the C runtime's heap that the driver and the host share (msvcrt.dll).
 */
#ifndef K_TOLMAR_STRING_H
#define K_TOLMAR_STRING_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace ktolmar {

class StringValue {
public:
    StringValue() {}
    StringValue(const char *text, size_t length) : chars_(make(text, length)) {}
    StringValue(const StringValue &other) : chars_(other.chars_) { retain(chars_); }
    StringValue &operator=(const StringValue &other) {
        retain(other.chars_);
        release(chars_);
        chars_ = other.chars_;
        return *this;
    }
    ~StringValue() { release(chars_); }

    /* The string value itself: null for the empty string. */
    const char *data() const { return chars_; }
    const char *c_str() const { return chars_ ? chars_ : ""; }
    size_t size() const { return chars_ ? static_cast<size_t>(header(chars_)[1]) : 0; }
    bool empty() const { return chars_ == 0; }

private:
    static int32_t *header(const char *chars) { return reinterpret_cast<int32_t *>(const_cast<char *>(chars)) - 2; }
    static char *make(const char *text, size_t length) {
        if (length == 0 || length > 0x7FFFFFF0u) return 0;
        int32_t *block = static_cast<int32_t *>(malloc(8 + length + 1));
        if (!block) return 0;
        block[0] = 1;
        block[1] = static_cast<int32_t>(length);
        char *chars = reinterpret_cast<char *>(block + 2);
        memcpy(chars, text, length);
        chars[length] = '\0';
        return chars;
    }
    static void retain(char *chars) {
        if (chars && header(chars)[0] != -1) ++header(chars)[0];
    }
    static void release(char *chars) {
        if (!chars || header(chars)[0] == -1) return;
        if (--header(chars)[0] == 0) free(header(chars));
    }

    char *chars_ = 0;
};

}  // namespace ktolmar

#endif
