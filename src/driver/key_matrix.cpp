// Key matrix: FixedZeros, shared by every model (the table and its zero keys: model_table.cpp).
#include "key_matrix.h"

namespace kt {

bool fixed_zeros(std::int32_t* zero_key_id, std::int32_t* double_zero_key_id) {
    *zero_key_id = kMatrixZeroKeys.zero_key_id;
    *double_zero_key_id = kMatrixZeroKeys.double_zero_key_id;
    return kMatrixZeroKeys.has_double_zero;
}

}  // namespace kt
