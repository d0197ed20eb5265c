// A fixture for tests through the built library: a scenario of doubles, the driver loaded as a host loads it.
#pragma once

#include <memory>

#include "host.h"

namespace kt_test {

// use() picks the doubles, load() loads the driver with an empty log;
// TearDown unloads it, checks that every sibling is gone, then removes the
// scenario's folder.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { fake_reset(); }
    void TearDown() override {
        unload();
        scenario_.reset();
    }
    void use(const std::vector<std::string>& libraries) {
        scenario_.reset();
        scenario_ = std::make_unique<Scenario>(libraries);
    }
    Driver& load() {
        driver_ = std::make_unique<Driver>();
        fake_log_clear();  // GetErrorInfoSize at load
        return *driver_;
    }
    void unload() {
        if (!driver_) return;
        driver_.reset();
        EXPECT_EQ(loaded_siblings(), "") << "siblings still loaded after unload";
    }
    Driver& driver() { return *driver_; }

private:
    std::unique_ptr<Scenario> scenario_;
    std::unique_ptr<Driver> driver_;
};

}  // namespace kt_test
