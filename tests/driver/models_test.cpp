// Every built keyboard model through its own DLL: what GetKeys, FixedZeros and the opening do
// follows from the model's layout file alone (models_expected.h is worked out from those files).
#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "models_expected.h"

namespace {

using kt_models::ExpectedModel;
using kt_test::Calls;
using kt_test::same_calls;
using kt_test::take_log;

struct Reported {
    std::int32_t user_data, key_id, x, y, width, height;
};
std::vector<Reported> g_reported;

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void __attribute__((stdcall)) record_key(std::int32_t user_data, std::int32_t key_id, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height) {
    g_reported.push_back({user_data, key_id, x, y, width, height});
}

std::string driver_path(const ExpectedModel& m) { return std::string(KT_MODELS_PATH) + "\\" + m.driver; }

class EveryModel : public kt_test::DriverTest, public ::testing::WithParamInterface<ExpectedModel> {
protected:
    kt_test::Driver& load_model() { return load(driver_path(GetParam())); }
};

TEST_P(EveryModel, ExportsTheSevenEntryPointsByOrdinalAndName) {
    use({});
    auto& d = load_model();
    ASSERT_NE(d.module, nullptr);
    const char* names[] = {"SetMode", "SetVirtualCode", "InitDevice", "Init", "CanMakeALT", "FixedZeros", "GetKeys"};
    for (int ordinal = 1; ordinal <= 7; ++ordinal) {
        EXPECT_NE(d.by_name(names[ordinal - 1]), nullptr) << names[ordinal - 1];
        EXPECT_EQ(d.by_ordinal(ordinal), d.by_name(names[ordinal - 1])) << names[ordinal - 1];
    }
    EXPECT_EQ(d.by_ordinal(8), nullptr);
    std::int32_t shift = -1;
    EXPECT_EQ(fake_call_stdcall(reinterpret_cast<const void*>(d.CanMakeALT), nullptr, 0, &shift) & 0xFF, 1u);
    EXPECT_EQ(shift, 0);
}

TEST_P(EveryModel, GetKeysReportsTheLayoutsKeysInTableOrder) {
    const ExpectedModel& m = GetParam();
    use({});
    auto& d = load_model();
    ASSERT_NE(d.module, nullptr);
    for (int round = 0; round < 2; ++round) {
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

TEST_P(EveryModel, FixedZerosAnswersTheLayoutsZeroKeysOnEveryCall) {
    const ExpectedModel& m = GetParam();
    use({});
    auto& d = load_model();
    ASSERT_NE(d.module, nullptr);
    for (int round = 0; round < 2; ++round) {
        std::int32_t zero = 0x5555, double_zero = 0x6666;
        EXPECT_EQ(d.FixedZeros(&zero, &double_zero) != 0, m.has_double_zero);
        EXPECT_EQ(zero, m.zero_key_id);
        EXPECT_EQ(double_zero, m.double_zero_key_id);
    }
}

// The opening registers the model's keys, fixes the zero key's code only when the keyboard has a
// double-zero key, and asks the provider under the model's own file name.
TEST_P(EveryModel, TheOpeningRegistersEveryKeyUnderTheModelsOwnName) {
    const ExpectedModel& m = GetParam();
    use(kt_test::full_scenario());
    auto& d = load_model();
    ASSERT_NE(d.module, nullptr);
    EXPECT_EQ(d.InitDevice(3, 0x44), 1);
    kt_test::OpeningKeys keys;
    for (int i = 0; i < m.key_count; ++i)
        keys.push_back({static_cast<unsigned>(m.keys[i].scan_code), static_cast<unsigned>(m.keys[i].key_id)});
    EXPECT_TRUE(same_calls(kt_test::opening_calls_for(m.driver, keys, m.has_double_zero, m.zero_key_id, 0x1234, 0x44, 3) +
                               Calls{kt_test::shift_key_call()},
                           take_log()));
    unload();
    EXPECT_TRUE(same_calls({"KEYLINE.ResetKeyEvent()", "KEYSYNTH.Close(1234)", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
                            "MODREG.UnRegisterDLL(KEYSYNTH.DLL)", "MODREG.UnRegisterDLL(KEYLINE.DLL)"},
                           take_log()));
}

TEST_P(EveryModel, TheProviderAnswerForTheModelsNameChoosesThePort) {
    const ExpectedModel& m = GetParam();
    use({"MODREG/full", "KEYSYNTH/full", "DRVCONF/full", "OTHERPORT/full"});
    fake_knobs()->provider_answer = 1;
    std::strcpy(fake_knobs()->provider_value, "OTHERPORT.DLL");
    auto& d = load_model();
    ASSERT_NE(d.module, nullptr);
    EXPECT_EQ(d.Init(1), 1);
    Calls calls = take_log();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[calls.size() - 5], std::string("DRVCONF.GetParamValue(") + m.driver + ",0,FFFFFFFF,&,&,FF)");
    EXPECT_EQ(calls[calls.size() - 2], "OTHERPORT.SetupKeyEvent(&)");
    EXPECT_EQ(calls.back(), kt_test::shift_key_call("OTHERPORT"));
}

std::string model_name(const ::testing::TestParamInfo<ExpectedModel>& info) {
    std::string name = info.param.driver;
    return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel, ::testing::ValuesIn(kt_models::kModels), model_name);

}  // namespace
