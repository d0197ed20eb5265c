// Key matrix: the table of one keyboard model, the only part of the driver that differs between models.
// model_table.h is generated at build time from the model's layout file (models/*.json); the
// rectangles GetKeys reports and the zero keys FixedZeros reports are worked out from its
// descriptors by the compiler.
#include "model_table.h"

namespace kt {
namespace {

constexpr KeyTable kMatrix{model::kKeys, static_cast<int>(sizeof model::kKeys / sizeof model::kKeys[0])};
constexpr auto kPlaced = placed_keys(model::kKeys);

}  // namespace

const KeyTable& key_matrix() { return kMatrix; }
constexpr PlacedTable kPlacedKeyMatrix{kPlaced.keys, kMatrix.count};
constexpr ZeroKeys kMatrixZeroKeys = find_zero_keys(kMatrix);

}  // namespace kt
