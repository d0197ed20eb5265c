// The test host's side: scenarios of sibling doubles, the driver loaded as a host loads it, the call log.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calls.h"
#include "fakectl.h"
#include "runner.h"
#include "k_tolmar.h"

namespace kt_test {

// Every sibling file name a scenario may hold.
extern const char* const kSiblingFiles[5];
// The siblings of this process that are loaded now, as a space-separated list.
std::string loaded_siblings();

// Where a scenario's doubles are put.
enum class Placement {
    DllDirectory,  // a folder the host chose with SetDllDirectory
    BesideDriver,  // a folder inside the host's, holding a copy of the driver (driver_path())
};

// A folder holding the chosen doubles, each given as "LIB/variant"
// ("KEYSYNTH/full", "MODREG/no_GetDLLInfo"), placed where the driver's loads
// by file name find them.
class Scenario {
public:
    Scenario(std::initializer_list<std::string> libraries);
    explicit Scenario(const std::vector<std::string>& libraries, Placement placement = Placement::DllDirectory);
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;
    const std::string& dir() const { return dir_; }
    // The driver to load: the built one, or its copy beside the doubles.
    std::string driver_path() const;

private:
    std::string dir_;
    Placement placement_;
};

// Every double in full.
std::vector<std::string> full_scenario();
// The full scenario with one library replaced or, with an empty variant, left out.
std::vector<std::string> scenario_with(const std::string& lib, const std::string& variant);

// A test with a scenario of doubles and something that loads them: use() picks
// the doubles; TearDown runs the unload once, checks that every sibling is
// gone, and only then removes the scenario's folder.
class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override { fake_reset(); }
    void TearDown() override {
        unload();
        scenario_.reset();
    }
    const Scenario& use(const std::vector<std::string>& libraries, Placement placement = Placement::DllDirectory) {
        scenario_.reset();
        scenario_ = std::make_unique<Scenario>(libraries, placement);
        return *scenario_;
    }
    void unload() {
        if (!loaded_) return;
        loaded_ = false;
        release();
        EXPECT_EQ(loaded_siblings(), "") << "siblings still loaded after unload";
    }
    void mark_loaded() { loaded_ = true; }
    virtual void release() = 0;  // the unload itself

private:
    std::unique_ptr<Scenario> scenario_;
    bool loaded_ = false;
};

// The driver, loaded by path with LoadLibraryA and bound as a host binds it,
// with the header's binder: the seven exports are the inherited members.
struct Driver : KTOLMAR_ENTRIES {
    explicit Driver(const std::string& path = KT_DRIVER_PATH);
    // By a wide-character path, of any length and in any characters, as the
    // README advises: the driver's load-time imports from its own folder, the
    // application's and the system folder, never the current folder or PATH.
    explicit Driver(const std::wstring& path);
    ~Driver();
    void unload();
    FARPROC by_ordinal(int ordinal) const;
    FARPROC by_name(const char* name) const;

    HMODULE module = nullptr;
};

// The calls of a first opening with the full scenario, up to SetupKeyEvent.
Calls opening_calls(std::uint32_t handle, std::uint32_t open_param, std::uint32_t device_param,
                    const std::string& port = "KEYLINE");
// The same for any model: its driver name, its keys as (scan code, KeyId) in table
// order, and whether FixedZeros finds a double-zero key (then the zero key gets its code).
using OpeningKeys = std::vector<std::pair<unsigned, unsigned>>;
Calls opening_calls_for(const std::string& driver, const OpeningKeys& keys, bool has_double_zero,
                        std::int32_t zero_key_id, std::uint32_t handle, std::uint32_t open_param,
                        std::uint32_t device_param, const std::string& port = "KEYLINE");
// The shift-key set as the port double logs it.
std::string shift_key_call(const std::string& port = "KEYLINE");

// A child process run with FAKE_ECHO set, so that its doubles' calls reach
// its output as they happen, up to its very end.
struct ChildResult {
    DWORD exit_code;
    bool finished;  // within two minutes
    Calls lines;
};
ChildResult run_child(const std::string& command_line, const char* directory = nullptr);

}  // namespace kt_test
