// Placement and the zero-key search on tables other than the keyboard's own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "driver/key_matrix.h"
#include "models_expected.h"

namespace {

using kt::KeyDescriptor;
using kt::KeyRect;
using kt::KeyTable;

// Runs hand-made key tables through the placement walk and the zero-key search, then checks the
// keyboard's own table. For the hand-made tables, place collects the rectangles in table order and
// expect_rects compares them with values worked out by hand. The keyboard's matrix is checked for
// count and unique ids, then held against the layout file's model twice, once as walked at run
// time and once as placed at compile time.
std::vector<KeyRect> place(const std::vector<KeyDescriptor>& keys) {
    std::vector<KeyRect> rects;
    kt::place_keys(KeyTable{keys.data(), static_cast<int>(keys.size())},
                   [&](const KeyDescriptor&, const KeyRect& r) { rects.push_back(r); });
    return rects;
}

void expect_rects(const std::vector<KeyRect>& actual, const std::vector<KeyRect>& expected) {
    // A size mismatch ends this helper before the loop can index past the shorter list; the
    // calling test goes on, already marked as failed.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << "key " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << "key " << i;
        EXPECT_EQ(actual[i].width, expected[i].width) << "key " << i;
        EXPECT_EQ(actual[i].height, expected[i].height) << "key " << i;
    }
}

TEST(Placement, NegativeAndZeroSizesAreInheritedFromThePreviousKey) {
    // Width and height are inherited separately: the last key has its own width 20 but keeps
    // height 40, and starts at x 150 after three keys of 50.
    expect_rects(place({{0, 0, 1, 0, 0, 50, 40}, {0, 1, 2, 0, 0, -1, -7}, {0, 2, 3, 0, 0, 0, 0}, {0, 3, 4, 0, 0, 20, -1}}),
                 {{0, 0, 50, 40}, {50, 0, 50, 40}, {100, 0, 50, 40}, {150, 0, 20, 40}});
}

TEST(Placement, OffsetsAccumulateAlongARow) {
    // An OffsetY on the second key also moves the third; OffsetX adds to the running X.
    expect_rects(place({{0, 0, 1, 5, 0, 10, 10}, {0, 1, 2, 3, 7, 0, 0}, {0, 2, 3, 0, 0, 0, 0}}),
                 {{5, 0, 10, 10}, {18, 7, 10, 10}, {28, 7, 10, 10}});
}

TEST(Placement, ANewRowStartsAtTheLeftEdgeBelowTheLastKeyNotTheTallest) {
    // The tall first key of row 0 does not push row 1 down; the short last one decides.
    expect_rects(place({{0, 0, 1, 0, 0, 10, 30}, {0, 1, 2, 0, 0, 10, 10}, {1, 0, 3, 2, 1, 0, 0}}),
                 {{0, 0, 10, 30}, {10, 0, 10, 10}, {2, 11, 10, 10}});
}

TEST(Placement, AFirstKeyOutsideRowZeroStartsANewRow) {
    expect_rects(place({{3, 0, 1, 4, 6, 10, 10}}), {{4, 6, 10, 10}});
}

struct ZeroCase {
    const char* name;
    std::vector<KeyDescriptor> keys;
    bool has_double_zero;
    // A KeyId is row * 256 + column, so row 7, column 1 is 0x701; -1 means that no key is
    // reported.
    std::int32_t zero_key_id, double_zero_key_id;
};

// A zero key is reported only when the table also has a double zero: the first case holds 0x52 and
// still expects -1. In the third, the matches in rows 1 and 2 win over those in rows 3 and 4.
TEST(ZeroKeySearch, FindsTheFirstMatchesByWholeScanCode) {
    const ZeroCase cases[] = {
        {"no double zero, a zero key", {{7, 0, 0x52, 0, 0, 1, 1}}, false, -1, -1},
        {"double zero, no zero key", {{7, 1, 0x5252, 0, 0, 1, 1}, {7, 2, 0x53, 0, 0, 1, 1}}, true, -1, 0x701},
        {"both, in any order",
         {{1, 2, 0x5252, 0, 0, 1, 1}, {2, 3, 0x52, 0, 0, 1, 1}, {3, 0, 0x5252, 0, 0, 1, 1}, {4, 0, 0x52, 0, 0, 1, 1}},
         true, 0x203, 0x102},
        {"codes that only contain 52", {{0, 0, 0x52E0, 0, 0, 1, 1}, {0, 1, 0xE052, 0, 0, 1, 1}}, false, -1, -1},
        {"empty table", {}, false, -1, -1},
    };
    for (const ZeroCase& c : cases) {
        kt::ZeroKeys found = kt::find_zero_keys(KeyTable{c.keys.data(), static_cast<int>(c.keys.size())});
        EXPECT_EQ(found.has_double_zero, c.has_double_zero) << c.name;
        EXPECT_EQ(found.zero_key_id, c.zero_key_id) << c.name;
        EXPECT_EQ(found.double_zero_key_id, c.double_zero_key_id) << c.name;
    }
}

TEST(KeyMatrix, HasThirtyOneKeysWithUniqueIdsInsideTheMatrix) {
    const KeyTable& table = kt::key_matrix();
    ASSERT_EQ(table.count, 31);
    // Indexed by KeyId. The range checks below are ASSERTs, so a bad row or column ends the test
    // before it becomes an index; the highest id they let through is 7 * 256 + 3 = 1795, below
    // 2048.
    std::vector<bool> seen(8 * 256);
    for (const KeyDescriptor& key : table) {
        ASSERT_GE(key.row, 0);
        ASSERT_LE(key.row, 7);
        ASSERT_GE(key.column, 0);
        ASSERT_LE(key.column, 3);
        EXPECT_FALSE(seen[kt::key_id(key)]) << "KeyId " << kt::key_id(key) << " twice";
        seen[kt::key_id(key)] = true;
    }
    // 31 unique ids in 8 * 4 = 32 places leave exactly one empty, and this pins down which.
    EXPECT_FALSE(seen[kt::key_id(7, 2)]) << "row 7 column 2 has no key";
}

// The oracle: the layout tool's own placement of the keyboard's layout file (absolute positions
// worked out from the file, not from the driver's table of offsets).
const kt_models::ExpectedModel& layout_file_model() {
    for (const kt_models::ExpectedModel& m : kt_models::kModels)
        if (std::string(m.driver) == "k_tolmar.dll") return m;
    throw std::runtime_error("the layout files describe no k_tolmar.dll");
}

TEST(KeyMatrix, PlacedKeysAreTheLayoutFilesKeysAndRectangles) {
    const kt_models::ExpectedModel& expected = layout_file_model();
    std::vector<kt::PlacedKey> walked;
    // Both comparisons below take the scan code from this walk, so entry i must belong to
    // walked[i].
    std::vector<std::int32_t> scan_codes;
    kt::place_keys(kt::key_matrix(), [&](const KeyDescriptor& key, const KeyRect& r) {
        walked.push_back({kt::key_id(key), r.x, r.y, r.width, r.height});
        scan_codes.push_back(key.scan_code);
    });
    ASSERT_EQ(static_cast<int>(walked.size()), expected.key_count);
    ASSERT_EQ(kt::kPlacedKeyMatrix.count, expected.key_count);
    for (int i = 0; i < expected.key_count; ++i) {
        const kt_models::ExpectedKey& e = expected.keys[i];
        const std::vector<std::int32_t> want{e.key_id, e.scan_code, e.x, e.y, e.width, e.height};
        const kt::PlacedKey& w = walked[i];
        EXPECT_EQ((std::vector<std::int32_t>{w.key_id, scan_codes[i], w.x, w.y, w.width, w.height}), want)
            << "key " << i << ", placed as the table is walked";
        const kt::PlacedKey& p = kt::kPlacedKeyMatrix.keys[i];
        EXPECT_EQ((std::vector<std::int32_t>{p.key_id, scan_codes[i], p.x, p.y, p.width, p.height}), want)
            << "key " << i << ", as placed when the table is compiled";
    }
    kt::ZeroKeys zeros = kt::find_zero_keys(kt::key_matrix());
    EXPECT_EQ(zeros.has_double_zero, expected.has_double_zero);
    EXPECT_EQ(zeros.zero_key_id, expected.zero_key_id);
    EXPECT_EQ(zeros.double_zero_key_id, expected.double_zero_key_id);
}

}  // namespace
