// The keyboard port binding against recording doubles: acquisition under PortLibraryName, error 3601, the three port calls.
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/keyboard_port.h"
#include "core_fixture.h"
#include "error_reporting/error_service.h"
#include "k_tolmar_errors.h"
#include "probes.h"

// Drives the keyboard port binding against fake libraries that log each call as a line of text,
// and compares whole logs, so a missing, extra or misplaced call fails a test. A test picks the
// fakes to be present, runs port operations, then takes the log, which also empties it for the
// next check. The binding's state outlives a single operation, so tests that need several clean
// starts pair fresh_start with detach. This import slot, which the executable's GetProcAddress
// calls go through, is what LookupRecorder redirects to see the names asked for.
extern "C" void* imp_GetProcAddress asm("__imp__GetProcAddress@8");

namespace {

using kt_test::Calls;
using kt_test::ExpectedCalls;
using kt_test::same_calls;
using kt_test::take_log;
using kt_test::when;
namespace port = kt::keyboard_port;

// Never needs to run; the tests use only its address.
void KT_REGCALL some_routine(std::uint32_t, std::uint32_t) {}

std::string acquire_line(const std::string& file) {
    return "MODREG.RegisterDLLs(" + file + ",0,FFFE,0,&,0,Keyboard port)";
}

// The format text is logged unexpanded with its arguments after it, so MISSING.DLL and 126 end in
// "[s:MISSING.DLL|i:126],1)".
std::string report_line(const std::string& file, unsigned error) {
    return "FAULTS32.ProcessFormatError(3601,Can not load %s, error=%d,[s:" + file + "|i:" + std::to_string(error) +
           "],1)";
}

std::string hex_bytes(const std::uint8_t* bytes, int n) {
    std::string out;
    char byte[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        out += byte;
    }
    return out;
}

// The names looked up in one module while it lives, through this executable's GetProcAddress.
struct LookupRecorder {
    // Static, like original(), because the replacement is a plain WINAPI function with no object
    // to reach. Recorders therefore share this state, and only one may live at a time.
    static std::vector<std::string>& names() {
        static std::vector<std::string> list;
        return list;
    }
    static void*& original() {
        static void* fn;
        return fn;
    }
    static FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name) {
        // A name whose high word is zero is an ordinal and not a pointer to text, so it must not
        // be read as a string; it is still passed on below.
        if (HIWORD(reinterpret_cast<std::uintptr_t>(name)) != 0) names().push_back(std::string(module_name(module)) + "!" + name);
        return reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(original())(module, name);
    }
    static std::string module_name(HMODULE module) {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(module, path, sizeof path);
        std::string full(path, n);
        // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
        // whole string.
        return full.substr(full.find_last_of('\\') + 1);
    }
    LookupRecorder() : hook(&imp_GetProcAddress, reinterpret_cast<void*>(&get_proc_address)) {
        // The hook is already in place here, so the real address has to be stored before anything
        // looks up a name; get_proc_address calls through it.
        original() = hook.original();
        names().clear();
    }
    kt_test::ImportHook hook;
};

class KeyboardPort : public kt_test::CoreTest {
protected:
    // The load-time state again, as a fresh load of the driver has it.
    static void fresh_start() {
        // The executable's own handle is passed as the driver's module. The log is cleared last so
        // that nothing logged while attaching shows up in a test's expected calls.
        kt::modules::attach(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
        fake_log_clear();
    }
};

TEST_F(KeyboardPort, TheFirstOperationAcquiresUnderTheCurrentNameAndLaterOnesDoNot) {
    use({"MODREG/full", "KEYLINE/full"});
    EXPECT_STREQ(port::library_name(), "KEYLINE.DLL");
    const port::ShiftKeySet set{};
    {
        LookupRecorder lookups;
        port::setup_key_event(&some_routine);
        std::vector<std::string> in_port;
        // The hook sees lookups in other modules too, so only names behind the 12 characters of
        // "KEYLINE.DLL!" are kept. All five entries are looked up on the first operation,
        // including two that no operation here calls.
        for (const std::string& name : lookups.names())
            if (name.compare(0, 12, "KEYLINE.DLL!") == 0) in_port.push_back(name.substr(12));
        EXPECT_EQ(in_port, (std::vector<std::string>{"SetupKeyEvent", "ResetKeyEvent", "AddInputDevice",
                                                     "DelInputDevice", "SetupShiftKeys"}));
        lookups.names().clear();
        port::setup_shift_keys(&set);
        port::reset_key_event();
        port::setup_key_event(&some_routine);
        EXPECT_TRUE(lookups.names().empty()) << "nothing is looked up again";
    }
    EXPECT_TRUE(same_calls({acquire_line("KEYLINE.DLL"), "MODREG.GetDLLInfo(0)", "KEYLINE.SetupKeyEvent(&)",
                            "KEYLINE.SetupShiftKeys(" + std::string(64, '0') + ")", "KEYLINE.ResetKeyEvent()",
                            "KEYLINE.SetupKeyEvent(&)"},
                           take_log()));
    // The log shows the routine only as &, so the address that arrived is checked separately.
    EXPECT_EQ(fake_knobs()->key_event_routine, reinterpret_cast<std::uintptr_t>(&some_routine));
    EXPECT_TRUE(port::is_loaded());
}

TEST_F(KeyboardPort, SetupShiftKeysHandsOverTheSetsAddressAloneInEax) {
    use({"MODREG/full", "KEYLINE/full"});
    port::ShiftKeySet set;
    // The cast keeps the low byte, so i = 7 gives 260 and stores 4. As 37 is odd, all 32 bytes
    // differ, and a shifted or shortened set would show in the log.
    for (int i = 0; i < 32; ++i) set.bits[i] = static_cast<std::uint8_t>(i * 37 + 1);
    port::setup_shift_keys(&set);
    port::setup_shift_keys(&set);
    const std::string call = "KEYLINE.SetupShiftKeys(" + hex_bytes(set.bits, 32) + ")";
    EXPECT_TRUE(same_calls({acquire_line("KEYLINE.DLL"), "MODREG.GetDLLInfo(0)", call, call}, take_log()));
    EXPECT_EQ(fake_knobs()->shift_key_set, reinterpret_cast<std::uintptr_t>(&set)) << "the set itself, not a copy";
}

TEST_F(KeyboardPort, ANewNameCountsUntilTheLibraryIsAcquiredAndNotAfter) {
    use({"MODREG/full", "KEYLINE/full", "OTHERPORT/full"});
    port::set_library_name("MISSING.DLL");
    // The failed call is not repeated later: the one ResetKeyEvent in the expected log comes from
    // the last operation.
    port::reset_key_event();  // fails under the name it holds now
    port::set_library_name("OTHERPORT.DLL");
    port::setup_key_event(&some_routine);
    port::set_library_name("KEYLINE.DLL");
    port::reset_key_event();
    EXPECT_TRUE(same_calls({acquire_line("MISSING.DLL"), report_line("MISSING.DLL", 126), "FAULTS32.GetErrorInfoPtr()",
                            acquire_line("OTHERPORT.DLL"), "MODREG.GetDLLInfo(0)", "OTHERPORT.SetupKeyEvent(&)",
                            "OTHERPORT.ResetKeyEvent()"},
                           take_log()));
    // The release names the library that was acquired, although the current name is KEYLINE.DLL by
    // now.
    unload();
    EXPECT_TRUE(same_calls({"MODREG.UnRegisterDLL(OTHERPORT.DLL)"}, take_log()));
}

// A file that exists but is not a library: the system answers 193 rather than 126.
class NotALibrary {
public:
    NotALibrary() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // The process id keeps test runs in progress at the same time from sharing a file.
        path_ = std::string(temp) + "kt_not_a_library_" + std::to_string(GetCurrentProcessId()) + ".dll";
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written;
        WriteFile(file, "plain text", 10, &written, nullptr);
        // The file was opened with share mode 0, so it must be closed before the binding tries to
        // load it; otherwise the system would answer with a sharing error and not 193.
        CloseHandle(file);
    }
    ~NotALibrary() { DeleteFileA(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_F(KeyboardPort, EveryAttemptWhileLoadingFailsReports3601WithTheNameAndTheSystemError) {
    NotALibrary not_a_library;
    // Each name is tried with and without the registry. Error 193 without it shows that the
    // binding then goes to the file itself, and only the RegisterDLLs line drops out of the log.
    const struct {
        bool registry;
        std::string name;
        unsigned error;
    } cases[] = {{true, "KEYLINE.DLL", 126}, {false, "KEYLINE.DLL", 126}, {true, not_a_library.path(), 193},
                 {false, not_a_library.path(), 193}};
    for (const auto& c : cases) {
        kt_test::Scenario scenario(c.registry ? std::vector<std::string>{"MODREG/full"} : std::vector<std::string>{});
        fresh_start();  // no registry loaded, nothing acquired
        port::set_library_name(c.name);
        const ExpectedCalls attempt = {when(c.registry, acquire_line(c.name)), report_line(c.name, c.error),
                                       "FAULTS32.GetErrorInfoPtr()"};
        port::setup_key_event(&some_routine);
        // The null set reaches no library, because each attempt ends at the report.
        port::setup_shift_keys(nullptr);
        port::reset_key_event();
        EXPECT_TRUE(same_calls(attempt + attempt + attempt, take_log()))
            << c.name << (c.registry ? " through the registry" : "");
        EXPECT_FALSE(port::is_loaded());
        kt::modules::detach(false);
        EXPECT_TRUE(same_calls({}, take_log())) << "nothing to release";
    }
    fresh_start();  // for the fixture's own unload
}

TEST_F(KeyboardPort, AFailedLoadRaisesWhenTheServiceAsksAndTheHostReadsTheException) {
    use({"MODREG/full"});
    FakeKnobs* knobs = fake_knobs();
    knobs->error_code = 3601;
    std::snprintf(knobs->error_message, sizeof knobs->error_message, "Can not load KEYLINE.DLL, error=126");
    const port::ShiftKeySet set{};
    // Lambdas without captures convert to plain function pointers, so the three operations fit one
    // signature; two of them ignore the set.
    void (*const operations[])(const port::ShiftKeySet&) = {
        [](const port::ShiftKeySet&) { port::setup_key_event(&some_routine); },
        [](const port::ShiftKeySet& s) { port::setup_shift_keys(&s); },
        [](const port::ShiftKeySet&) { port::reset_key_event(); },
    };
    for (auto operation : operations) {
        // Set for every round, so that each operation meets the request whatever the one before
        // left behind.
        knobs->error_flags = kt::kRaiseRequest;
        try {
            operation(set);
            ADD_FAILURE() << "no exception raised";
        } catch (ktolmar::ProcessErrorException& e) {
            EXPECT_EQ(e.Code, 3601);
            EXPECT_STREQ(e.message(), "Can not load KEYLINE.DLL, error=126");
            void* object = nullptr;
            EXPECT_EQ(e.data()->QueryInterface(ktolmar::IID_IProcessErrorData, &object), S_OK);
            EXPECT_EQ(object, static_cast<void*>(e.data()));
            EXPECT_EQ(e.data()->GetDataHandle(), 0u);
        }
        // The calls are the same as for a failure that does not raise, and each round makes them
        // afresh, so an exception does not stop the next attempt.
        EXPECT_TRUE(same_calls({acquire_line("KEYLINE.DLL"), report_line("KEYLINE.DLL", 126), "FAULTS32.GetErrorInfoPtr()"},
                               take_log()));
        EXPECT_FALSE(port::is_loaded());
    }
}

// A port library without one of its entry points, and the calls each operation then makes.
struct MissingEntry {
    const char* variant;
    // The calls of one round of the three operations, in order, without the acquisition.
    Calls port_calls;
};

// KeyboardPort already brings in the GoogleTest base class, so only the parameter interface is
// added.
class KeyboardPortWithout : public KeyboardPort, public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(KeyboardPortWithout, AnEntryTheLibraryLacksIsSkippedSilentlyEveryTime) {
    use({"MODREG/full", std::string("KEYLINE/") + GetParam().variant});
    const port::ShiftKeySet set{};
    // The second round shows that a missing entry does not cause a new acquisition: the two
    // registry lines are expected once, before both rounds.
    for (int round = 0; round < 2; ++round) {
        port::setup_key_event(&some_routine);
        port::setup_shift_keys(&set);
        port::reset_key_event();
    }
    const Calls& round = GetParam().port_calls;
    EXPECT_TRUE(same_calls(ExpectedCalls{acquire_line("KEYLINE.DLL"), "MODREG.GetDLLInfo(0)"} + round + round,
                           take_log()));
}

// The test's set is zeroed, and 32 bytes at two hex digits each make 64 zeros.
const std::string kShiftCall = "KEYLINE.SetupShiftKeys(" + std::string(64, '0') + ")";
// Lacking either device entry changes nothing, as the three operations do not call them. The
// variant becomes part of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, KeyboardPortWithout,
    ::testing::Values(MissingEntry{"no_SetupKeyEvent", {kShiftCall, "KEYLINE.ResetKeyEvent()"}},
                      MissingEntry{"no_SetupShiftKeys", {"KEYLINE.SetupKeyEvent(&)", "KEYLINE.ResetKeyEvent()"}},
                      MissingEntry{"no_ResetKeyEvent", {"KEYLINE.SetupKeyEvent(&)", kShiftCall}},
                      MissingEntry{"no_AddInputDevice", {"KEYLINE.SetupKeyEvent(&)", kShiftCall, "KEYLINE.ResetKeyEvent()"}},
                      MissingEntry{"no_DelInputDevice", {"KEYLINE.SetupKeyEvent(&)", kShiftCall, "KEYLINE.ResetKeyEvent()"}}),
    [](const ::testing::TestParamInfo<MissingEntry>& info) { return std::string(info.param.variant); });

TEST_F(KeyboardPort, UnloadReleasesAnAcquiredLibraryOnceAndEmptiesTheName) {
    for (bool acquire : {true, false}) {
        kt_test::Scenario scenario({"MODREG/full", "KEYLINE/full"});
        fresh_start();
        if (acquire) port::setup_key_event(&some_routine);
        // Drops the acquisition lines, leaving only what detach logs for the check below.
        take_log();
        kt::modules::detach(false);
        EXPECT_TRUE(same_calls(acquire ? Calls{"MODREG.UnRegisterDLL(KEYLINE.DLL)"} : Calls{}, take_log()));
        EXPECT_STREQ(port::library_name(), "");
        EXPECT_EQ(kt_test::loaded_siblings(), "");
    }
    // The last detach left the name empty, so the load-time state is restored before the fixture
    // unloads.
    fresh_start();
}

}  // namespace
