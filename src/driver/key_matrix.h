// Key matrix: the constant description of the keyboard and the placement of its keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt {

struct KeyDescriptor {
    std::int32_t row;
    std::int32_t column;
    std::int32_t scan_code;  // set 1; a two-byte sequence has its first byte in bits 8 to 15
    std::int32_t offset_x;
    std::int32_t offset_y;
    std::int32_t width;   // <= 0: as wide as the previous key
    std::int32_t height;  // <= 0: as tall as the previous key
};

struct KeyRect {
    std::int32_t x, y, width, height;
};

struct KeyTable {
    const KeyDescriptor* keys;
    int count;
    constexpr const KeyDescriptor* begin() const { return keys; }
    constexpr const KeyDescriptor* end() const { return keys + count; }
};

constexpr std::int32_t key_id(std::int32_t row, std::int32_t column) { return row * 256 + column; }
constexpr std::int32_t key_id(const KeyDescriptor& key) { return key_id(key.row, key.column); }

constexpr std::int32_t kZeroScanCode = 0x52;
constexpr std::int32_t kDoubleZeroScanCode = 0x5252;

// The keyboard this driver drives; the only table the exports and the session read.
const KeyTable& key_matrix();

// Places each key relative to the one before it in table order and calls
// visit(key, rect) for it. Usable at compile time: placed_keys() runs it there.
template <class Visit>
constexpr void place_keys(const KeyTable& table, Visit&& visit) {
    KeyDescriptor prev{};
    KeyRect prev_rect{};
    for (const KeyDescriptor& key : table) {
        KeyRect rect{};
        if (key.row == prev.row) {
            rect.x = key.offset_x + prev_rect.x + prev_rect.width;
            rect.y = key.offset_y + prev_rect.y;
        } else {  // a new row starts at the left edge, below the key that came last
            rect.x = key.offset_x;
            rect.y = key.offset_y + prev_rect.y + prev_rect.height;
        }
        rect.width = key.width <= 0 ? prev_rect.width : key.width;
        rect.height = key.height <= 0 ? prev_rect.height : key.height;
        visit(key, rect);
        prev = key;
        prev_rect = rect;
    }
}

// One key as GetKeys reports it: its KeyId and its rectangle.
struct PlacedKey {
    std::int32_t key_id, x, y, width, height;
};

struct PlacedTable {
    const PlacedKey* keys;
    int count;
    constexpr const PlacedKey* begin() const { return keys; }
    constexpr const PlacedKey* end() const { return keys + count; }
};

template <std::size_t N>
struct PlacedKeys {
    PlacedKey keys[N];
};

// What place_keys gives for a constant descriptor array, evaluated by the
// compiler: the table is constant, so its rectangles are too, and GetKeys
// reports them without repeating the walk. Any descriptor array can feed it.
template <std::size_t N>
constexpr PlacedKeys<N> placed_keys(const KeyDescriptor (&keys)[N]) {
    PlacedKeys<N> out{};
    std::size_t i = 0;
    place_keys(KeyTable{keys, static_cast<int>(N)}, [&](const KeyDescriptor& key, const KeyRect& r) {
        out.keys[i++] = PlacedKey{key_id(key), r.x, r.y, r.width, r.height};
    });
    return out;
}

// The keyboard's keys placed, in table order: what GetKeys reports. Constant
// data computed from key_matrix()'s descriptors when the library is compiled.
extern const PlacedTable kPlacedKeyMatrix;

struct ZeroKeys {
    bool has_double_zero = false;
    std::int32_t zero_key_id = -1;         // searched only when a double-zero key exists
    std::int32_t double_zero_key_id = -1;
};

// The first double-zero key and, only if there is one, the first zero key, in
// table order; both compare the whole 32-bit scan code. Usable at compile time.
constexpr ZeroKeys find_zero_keys(const KeyTable& table) {
    ZeroKeys found;
    for (const KeyDescriptor& key : table) {
        if (key.scan_code == kDoubleZeroScanCode) {
            found.has_double_zero = true;
            found.double_zero_key_id = key_id(key);
            break;
        }
    }
    if (found.has_double_zero) {
        for (const KeyDescriptor& key : table) {
            if (key.scan_code == kZeroScanCode) {
                found.zero_key_id = key_id(key);
                break;
            }
        }
    }
    return found;
}

// What find_zero_keys gives for key_matrix(): constant data computed when the
// library is compiled, like the rectangles, so that calls on any threads from
// the very first one read the same finished answer.
extern const ZeroKeys kMatrixZeroKeys;

// FixedZeros: writes both ids on every call and returns whether a double-zero key exists.
bool fixed_zeros(std::int32_t* zero_key_id, std::int32_t* double_zero_key_id);

}  // namespace kt
