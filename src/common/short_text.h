// ShortText: the length-prefixed text of at most 255 characters used at library boundaries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kt {

class ShortText {
public:
    static constexpr std::size_t kMaxLength = 255;

    ShortText() { bytes_[0] = 0; }
    // Longer texts are cut to their first 255 characters.
    explicit ShortText(std::string_view text) { assign(text); }

    void assign(std::string_view text) {
        std::size_t n = text.size() < kMaxLength ? text.size() : kMaxLength;
        bytes_[0] = static_cast<std::uint8_t>(n);
        if (n) std::memcpy(bytes_ + 1, text.data(), n);
    }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_ + 1), bytes_[0]}; }
    std::size_t size() const { return bytes_[0]; }

    // The address of the length byte, as it crosses a boundary; 256 bytes.
    const std::uint8_t* data() const { return bytes_; }
    std::uint8_t* data() { return bytes_; }

    // Reads a ShortText that another party wrote into a 256-byte buffer.
    static std::string_view view_of(const std::uint8_t* buffer) {
        return {reinterpret_cast<const char*>(buffer + 1), buffer[0]};
    }

private:
    std::uint8_t bytes_[kMaxLength + 1];
};

}  // namespace kt
