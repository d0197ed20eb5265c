// Fuzzes the ShortText and string value conversions with arbitrary texts.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/short_text.h"
#include "k_tolmar_string.h"

// Runs one input through both text types, ShortText first and then StringValue, trapping on any
// mismatch so that the fuzzer records it as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    kt::ShortText short_text(text);
    std::string_view cut = short_text.view();
    // At most 255 bytes are kept, as an exact prefix: a 300-byte input must give its first 255,
    // zero bytes included.
    if (cut.size() != (size < 255 ? size : 255) || cut != text.substr(0, cut.size())) __builtin_trap();
    if (kt::ShortText::view_of(short_text.data()) != cut) __builtin_trap();
    kt::ShortText copy = short_text;
    copy.assign(cut.substr(cut.size() / 2));
    if (short_text.view() != cut) __builtin_trap();

    ktolmar::StringValue value(text.data(), text.size());
    // Only the empty text may have a null data pointer.
    if (value.size() != size || (size == 0) != (value.data() == nullptr)) __builtin_trap();
    if (size && (std::memcmp(value.data(), data, size) != 0 || value.data()[size] != '\0')) __builtin_trap();
    {
        ktolmar::StringValue shared = value;  // shares the text, counts the reference
        ktolmar::StringValue other(text.data(), size / 2);
        other = shared;
        // Both already hold the same text here, so this assignment must not release it.
        shared = other;
        if (other.data() != value.data()) __builtin_trap();
    }
    // The block's end destroyed two holders; value's own reference must keep the text.
    if (size && std::memcmp(value.c_str(), data, size) != 0) __builtin_trap();  // still alive after the copies
    return 0;
}
