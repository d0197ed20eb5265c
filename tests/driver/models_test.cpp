// Every built keyboard model through its own DLL: what GetKeys and FixedZeros report is what the
// model's layout file says (models_expected.h is worked out from those files by the layout tool,
// with a placement of its own).
#include <vector>

#include "model_fixture.h"

namespace {

struct Reported {
    std::int32_t user_data, key_id, x, y, width, height;
};
std::vector<Reported> g_reported;

void __attribute__((stdcall)) record_key(std::int32_t user_data, std::int32_t key_id, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height) {
    g_reported.push_back({user_data, key_id, x, y, width, height});
}

class LayoutOfEveryModel : public kt_test::ModelTest {};

TEST_P(LayoutOfEveryModel, GetKeysReportsTheLayoutsKeysInTableOrder) {
    const kt_test::ExpectedModel& m = GetParam();
    use({});
    auto& d = load();
    ASSERT_NE(d.module, nullptr);
    for (std::uint32_t round = 0; round < 2; ++round) {  // a second call reports the same
        g_reported.clear();
        std::uint32_t args[2] = {reinterpret_cast<std::uintptr_t>(&record_key), 0x5EED0000u + round};
        std::int32_t shift = -1;
        fake_call_stdcall(reinterpret_cast<const void*>(d.GetKeys), args, 2, &shift);
        EXPECT_EQ(shift, 0);
        ASSERT_EQ(g_reported.size(), static_cast<std::size_t>(m.key_count));
        for (int i = 0; i < m.key_count; ++i) {
            const auto& e = m.keys[i];
            const Reported& r = g_reported[i];
            EXPECT_EQ(std::vector<std::int32_t>({r.user_data, r.key_id, r.x, r.y, r.width, r.height}),
                      std::vector<std::int32_t>({static_cast<std::int32_t>(0x5EED0000u + round), e.key_id, e.x, e.y,
                                                 e.width, e.height}))
                << "key #" << i + 1;
        }
    }
    EXPECT_EQ(kt_test::loaded_siblings(), "") << "GetKeys loads no other library";
}

// Without a 0x5252 key there is no zero-key search: -1 for both, even with a 0x52 key.
TEST_P(LayoutOfEveryModel, FixedZerosAnswersTheLayoutsZeroKeysOnEveryCall) {
    const kt_test::ExpectedModel& m = GetParam();
    use({});
    auto& d = load();
    ASSERT_NE(d.module, nullptr);
    for (int round = 0; round < 2; ++round) {
        std::int32_t zero = 0x5555, double_zero = 0x6666;
        EXPECT_EQ(d.FixedZeros(&zero, &double_zero) != 0, m.has_double_zero);
        EXPECT_EQ(zero, m.zero_key_id);
        EXPECT_EQ(double_zero, m.double_zero_key_id);
    }
}

KT_FOR_EVERY_MODEL(LayoutOfEveryModel);

}  // namespace
