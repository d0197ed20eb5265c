// Tests run once for every built keyboard model: its own DLL, and what its layout file says it has.
#pragma once

#include <string>

#include "driver_fixture.h"
#include "models_expected.h"  // generated from models/*.json

namespace kt_test {

using kt_models::ExpectedModel;

inline std::string model_path(const ExpectedModel& m) { return std::string(KT_MODELS_PATH) + "\\" + m.driver; }

// The calls of this model's first opening with the full scenario, up to SetupKeyEvent.
inline Calls model_opening_calls(const ExpectedModel& m, std::uint32_t handle, std::uint32_t open_param,
                                 std::uint32_t device_param, const std::string& port = "KEYLINE") {
    OpeningKeys keys;
    for (int i = 0; i < m.key_count; ++i)
        keys.push_back({static_cast<unsigned>(m.keys[i].scan_code), static_cast<unsigned>(m.keys[i].key_id)});
    return opening_calls_for(m.driver, keys, m.has_double_zero, m.zero_key_id, handle, open_param, device_param, port);
}

// A DriverTest whose load() and opening_calls() are those of the model under test.
class ModelTest : public DriverTest, public ::testing::WithParamInterface<ExpectedModel> {
protected:
    Driver& load() { return DriverTest::load(model_path(GetParam())); }
    Calls opening_calls(std::uint32_t handle, std::uint32_t open_param, std::uint32_t device_param,
                        const std::string& port = "KEYLINE") const {
        return model_opening_calls(GetParam(), handle, open_param, device_param, port);
    }
};

inline std::string model_test_name(const ::testing::TestParamInfo<ExpectedModel>& info) {
    std::string name = info.param.driver;
    return name.substr(0, name.find('.'));
}

}  // namespace kt_test

// Runs every TEST_P of the fixture once per built model.
#define KT_FOR_EVERY_MODEL(fixture)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Models, fixture, ::testing::ValuesIn(kt_models::kModels), \
                             kt_test::model_test_name)
