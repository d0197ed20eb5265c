// A fixture for tests against the core library: the modules freshly initialised, finalised at teardown.
#pragma once

#include <memory>

#include "driver/modules.h"
#include "host.h"

namespace kt_test {

// Runs the load-time initialisation of every module (as the library's entry
// point does) on a clean log; TearDown runs the unload, checks that no sibling
// stays loaded, and only then removes the scenario's folder.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_reset();
        kt::modules::attach(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
        fake_log_clear();  // GetErrorInfoSize of the initialisation
    }
    void TearDown() override {
        unload();
        scenario_.reset();
    }
    // The siblings this test's process finds by file name.
    void use(const std::vector<std::string>& libraries) {
        scenario_.reset();
        scenario_ = std::make_unique<Scenario>(libraries);
    }
    void unload() {
        if (unloaded_) return;
        unloaded_ = true;
        kt::modules::detach(false);
        EXPECT_EQ(loaded_siblings(), "") << "siblings still loaded after unload";
    }

private:
    std::unique_ptr<Scenario> scenario_;
    bool unloaded_ = false;
};

}  // namespace kt_test
