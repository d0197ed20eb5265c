// Key matrix: the zero-key search and its cache, shared by every model (the table: model_table.cpp).
#include "key_matrix.h"

namespace kt {
namespace {

// Zero-key cache, filled by the first FixedZeros and kept until unload.
bool g_zero_keys_resolved = false;
ZeroKeys g_zero_keys;

}  // namespace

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
