// Key matrix: the table of the 31 keys and the zero-key cache.
#include "key_matrix.h"

namespace kt {
namespace {

// Order matters: each key is placed relative to the previous one, and the
// zero-key searches take the first match. Only the first key carries a size.
constexpr KeyDescriptor kKeys[] = {
    //  row col  scan    offX  offY  w    h
    {0, 0, 0x1E, 0, 0, 135, 135},   // A
    {0, 1, 0x30, 0, 0, 0, 0},       // B
    {0, 2, 0x2E, 0, 0, 0, 0},       // C
    {0, 3, 0x20, 0, 0, 0, 0},       // D
    {1, 0, 0x12, 0, 0, 0, 0},       // E
    {1, 1, 0x21, 0, 0, 0, 0},       // F
    {1, 2, 0x22, 0, 0, 0, 0},       // G
    {1, 3, 0x23, 0, 0, 0, 0},       // H
    {2, 0, 0x17, 0, 0, 0, 0},       // I
    {2, 1, 0x24, 0, 0, 0, 0},       // J
    {2, 2, 0x25, 0, 0, 0, 0},       // K
    {2, 3, 0x26, 0, 0, 0, 0},       // L
    {3, 0, 0x4E, 0, 0, 0, 0},       // keypad +
    {3, 1, 0x4A, 0, 0, 0, 0},       // keypad -
    {3, 2, 0x37, 0, 0, 0, 0},       // keypad *
    {3, 3, 0xE035, 0, 0, 0, 0},     // keypad / (E0 35)
    {4, 0, 0x47, 0, 0, 0, 0},       // keypad 7
    {4, 1, 0x48, 0, 0, 0, 0},       // keypad 8
    {4, 2, 0x49, 0, 0, 0, 0},       // keypad 9
    {4, 3, 0x01, 0, 0, 0, 0},       // Esc
    {5, 0, 0x4B, 0, 0, 0, 0},       // keypad 4
    {5, 1, 0x4C, 0, 0, 0, 0},       // keypad 5
    {5, 2, 0x4D, 0, 0, 0, 0},       // keypad 6
    {5, 3, 0x0E, 0, 0, 0, 0},       // Backspace
    {6, 0, 0x4F, 0, 0, 0, 0},       // keypad 1
    {6, 1, 0x50, 0, 0, 0, 0},       // keypad 2
    {6, 2, 0x51, 0, 0, 0, 0},       // keypad 3
    {6, 3, 0x1C, 0, 0, 0, 270},     // Enter, two rows tall
    {7, 0, 0x52, 0, -135, 0, 135},  // keypad 0: back up to the line below row 6
    {7, 1, 0x5252, 0, 0, 0, 0},     // double zero (52 52)
    {7, 3, 0x53, 0, 0, 0, 0},       // keypad . : matrix column 3, drawn third
};
static_assert(sizeof kKeys / sizeof kKeys[0] == 31, "the keyboard has 31 keys");

constexpr KeyTable kMatrix{kKeys, static_cast<int>(sizeof kKeys / sizeof kKeys[0])};
constexpr PlacedKeys kPlaced = placed_keys(kKeys);

// Zero-key cache, filled by the first FixedZeros and kept until unload.
bool g_zero_keys_resolved = false;
ZeroKeys g_zero_keys;

}  // namespace

const KeyTable& key_matrix() { return kMatrix; }
constexpr PlacedTable kPlacedKeyMatrix{kPlaced.keys, kMatrix.count};

ZeroKeys find_zero_keys(const KeyTable& table) {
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

void key_matrix_module::initialize() {
    g_zero_keys_resolved = false;
    g_zero_keys = ZeroKeys{};
}

bool fixed_zeros(std::int32_t* zero_key_id, std::int32_t* double_zero_key_id) {
    if (!g_zero_keys_resolved) {
        g_zero_keys = find_zero_keys(key_matrix());
        g_zero_keys_resolved = true;
    }
    *zero_key_id = g_zero_keys.zero_key_id;
    *double_zero_key_id = g_zero_keys.double_zero_key_id;
    return g_zero_keys.has_double_zero;
}

}  // namespace kt
