// A fixture for tests against the core library: the modules freshly initialised, finalised at teardown.
#pragma once

#include "driver/modules.h"
#include "host.h"

namespace kt_test {

// Runs the load-time initialisation of every module, as the library's entry
// point does, on a clean log; the unload runs the modules' finalisation.
class CoreTest : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        kt::modules::attach(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
        fake_log_clear();  // GetErrorInfoSize of the initialisation
        mark_loaded();
    }
    void release() override { kt::modules::detach(false); }
};

}  // namespace kt_test
