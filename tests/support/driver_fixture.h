// A fixture for tests through the built library: a scenario of doubles, the driver loaded as a host loads it.
#pragma once

#include "host.h"

namespace kt_test {

class DriverTest : public ScenarioTest {
protected:
    // Loads the driver; the log starts empty (GetErrorInfoSize at load is cleared).
    Driver& load(const std::string& path = KT_DRIVER_PATH) { return loaded(std::make_unique<Driver>(path)); }
    Driver& load(const std::wstring& path) { return loaded(std::make_unique<Driver>(path)); }
    void release() override { driver_.reset(); }
    Driver& driver() { return *driver_; }

private:
    Driver& loaded(std::unique_ptr<Driver> driver) {
        driver_ = std::move(driver);
        fake_log_clear();
        mark_loaded();
        return *driver_;
    }
    std::unique_ptr<Driver> driver_;
};

}  // namespace kt_test
