// A host linked against the import library: the imports resolve to the driver's exports by name.
#define KTOLMAR_IMPORTS
#include <gtest/gtest.h>

#include <vector>

#include "k_tolmar.h"

namespace {

std::vector<KTOLMAR_KEYID> g_ids;

void KTOLMAR_API record(int32_t, KTOLMAR_KEYID id, int32_t, int32_t, int32_t, int32_t) { g_ids.push_back(id); }

TEST(ImportLibrary, BindsTheExportsByTheirUndecoratedNames) {
    EXPECT_EQ(CanMakeALT(), 1);
    int32_t zero = 0, double_zero = 0;
    EXPECT_EQ(FixedZeros(&zero, &double_zero), 1);
    EXPECT_EQ(zero, ktolmar_key_id(7, 0));
    EXPECT_EQ(double_zero, ktolmar_key_id(7, 1));
    GetKeys(record, 0);
    ASSERT_EQ(g_ids.size(), 31u);
    EXPECT_EQ(g_ids.back(), 0x0703);
    EXPECT_EQ(ktolmar_key_row(g_ids.back()), 7);
    EXPECT_EQ(ktolmar_key_column(g_ids.back()), 3);
}

}  // namespace
