// The driver session through the built library: the opening, the relay, the forwarding exports, the unload.
#include <algorithm>
#include <cstring>
#include <thread>

#include "k_tolmar_errors.h"
#include "model_fixture.h"

namespace {

using kt_test::Calls;
using kt_test::opening_calls;
using kt_test::same_calls;
using kt_test::shift_key_call;
using kt_test::take_log;

// Adds nothing to DriverTest, so its test runs once with that fixture's own load(); the suites
// built on ModelTest below repeat for each built model.
class Session : public kt_test::DriverTest {};

// The left list is taken by value and extended, so neither operand changes and expected logs can
// be written as a sum in call order.
Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checks the log in two halves. Reading it with take_log() also empties it, so the second
// comparison sees just what unload() caused.
TEST_F(Session, FirstInitMakesTheWholeOpeningInOrder) {
    use(kt_test::full_scenario());
    auto& d = load();
    EXPECT_EQ(d.Init(0x77), 1);
    EXPECT_TRUE(same_calls(opening_calls(0x1234, 0x77, 0) + Calls{shift_key_call()}, take_log()));
    unload();
    // The port's ResetKeyEvent comes before the generator's Close, and the port library is the
    // last of the three to be unregistered.
    EXPECT_TRUE(same_calls({"KEYLINE.ResetKeyEvent()", "KEYSYNTH.Close(1234)", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
                            "MODREG.UnRegisterDLL(KEYSYNTH.DLL)", "MODREG.UnRegisterDLL(KEYLINE.DLL)"},
                           take_log()));
}

}  // namespace

namespace {

using kt_test::Calls;
using kt_test::opening_calls;
using kt_test::same_calls;
using kt_test::shift_key_call;
using kt_test::take_log;

// The handle is passed as the log prints it, in hex without a prefix: 0x1234 is "1234". The port
// name comes without an extension because it serves both as a call prefix and, with ".DLL" added,
// as a library name.
Calls closing_calls(const std::string& handle, const std::string& port = "KEYLINE") {
    return {port + ".ResetKeyEvent()", "KEYSYNTH.Close(" + handle + ")", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
            "MODREG.UnRegisterDLL(KEYSYNTH.DLL)", "MODREG.UnRegisterDLL(" + port + ".DLL)"};
}

// Whatever the model: its own keys in the opening, the same session around them.
class SessionCalls : public kt_test::ModelTest {};

// The first Init's calls are discarded, so the log holds one shift-key call for each of the two
// later calls. Their new parameters 2, 9 and 3 reach no library, and unload still closes the
// generator once.
TEST_P(SessionCalls, LaterInitsSendOnlyTheShiftKeysAndRepeatTheResult) {
    use(kt_test::full_scenario());
    auto& d = load();
    ASSERT_EQ(d.Init(1), 1);
    take_log();
    EXPECT_EQ(d.Init(2), 1);
    EXPECT_EQ(d.InitDevice(9, 3), 1);
    EXPECT_TRUE(same_calls({shift_key_call(), shift_key_call()}, take_log()));
    unload();
    EXPECT_TRUE(same_calls(closing_calls("1234"), take_log()));
}

// The two orders differ: InitDevice takes the device value first and the open value second, while
// opening_calls() expects the open value before the device value.
TEST_P(SessionCalls, InitDeviceAsTheFirstCallPassesBothValuesOn) {
    use(kt_test::full_scenario());
    auto& d = load();
    EXPECT_EQ(d.InitDevice(0xD00D, 0x0BE1), 1);
    EXPECT_TRUE(same_calls(opening_calls(0x1234, 0x0BE1, 0xD00D) + Calls{shift_key_call()}, take_log()));
}

// KEYLINE is placed in the scenario although it should stay unused. Its absence from the process
// at the end then shows that the driver did not load it, not merely that it could not be found.
TEST_P(SessionCalls, TheProviderChoosesThePortLibrary) {
    use({"MODREG/full", "KEYSYNTH/full", "DRVCONF/full", "OTHERPORT/full", "KEYLINE/full"});
    fake_knobs()->provider_answer = 1;
    std::strcpy(fake_knobs()->provider_value, "OTHERPORT.DLL");
    auto& d = load();
    EXPECT_EQ(d.Init(1), 1);
    EXPECT_TRUE(same_calls(opening_calls(0x1234, 1, 0, "OTHERPORT") + Calls{shift_key_call("OTHERPORT")}, take_log()));
    EXPECT_EQ(GetModuleHandleA("KEYLINE.DLL"), nullptr);
    unload();
    EXPECT_TRUE(same_calls(closing_calls("1234", "OTHERPORT"), take_log()));
}

// The port registration is looked up from the end, as the fourth call from last, so the check does
// not depend on how the earlier calls vary with the provider. The size assertion keeps the
// unsigned subtraction from wrapping on a short log.
TEST_P(SessionCalls, WithoutAnAnswerThePortIsTheDefaultOne) {
    for (const char* provider : {"", "no_GetParamValue", "full"}) {  // "full" answers False
        SCOPED_TRACE(provider);
        use(kt_test::scenario_with("DRVCONF", provider));
        auto& d = load();
        EXPECT_EQ(d.Init(1), 1);
        Calls calls = take_log();
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[calls.size() - 4], "MODREG.RegisterDLLs(KEYLINE.DLL,0,FFFE,0,&,0,Keyboard port)");
        EXPECT_EQ(calls.back(), shift_key_call());
        unload();
        take_log();
    }
}

// The relay gets its values in registers and passes on 16 bits of EAX and 8 bits of EDX:
// 0xABCD0052 with 0xFFFFFF01 arrives as 52 and 1. The prefix in E035 survives because it lies
// within the low 16 bits. The handle goes through whole.
TEST_P(SessionCalls, AKeyEventFromAnotherThreadReachesTheGeneratorWithTheLowBitsOnly) {
    use(kt_test::full_scenario());
    fake_knobs()->generator_handle = 0xCAFE0100;
    auto& d = load();
    ASSERT_EQ(d.Init(1), 1);
    take_log();
    // The routine's address is known only after Init, which hands it to the port during the
    // opening.
    const void* relay = reinterpret_cast<const void*>(fake_knobs()->key_event_routine);
    ASSERT_NE(relay, nullptr);
    struct Event {
        std::uint32_t eax, edx;
        std::int32_t esp_shift;
    } events[3] = {{0xABCD0052, 0xFFFFFF01, -1}, {0x0000E035, 0x12345600, -1}, {0xFFFF5252, 0x000000FF, -1}};
    std::thread port([&] {
        for (Event& e : events) fake_call_regs(relay, e.eax, e.edx, 0xDEADBEEF, nullptr, 0, &e.esp_shift);
    });
    // The thread writes both the log and each esp_shift through references to this frame, so it
    // has to finish before either is read.
    port.join();
    EXPECT_TRUE(same_calls({"KEYSYNTH.KeyEvent(CAFE0100,52,1)", "KEYSYNTH.KeyEvent(CAFE0100,E035,0)",
                            "KEYSYNTH.KeyEvent(CAFE0100,5252,FF)"},
                           take_log()));
    for (const Event& e : events) EXPECT_EQ(e.esp_shift, 0) << "the relay leaves the port's stack as it was";
}

// The first argument, 0xFFFFFFFF, is replaced by the handle 1234. The fourth and fifth are cut to
// a byte, 0xAAAAAA41 to 41 and 0x55555542 to 42, while the last one and SetMode's value keep their
// 32 bits. A shift of 0 means the export removed its own arguments, as stdcall requires.
TEST_P(SessionCalls, ForwardingExportsPutTheHandleFirstAndPassTheRest) {
    use(kt_test::full_scenario());
    auto& d = load();
    ASSERT_EQ(d.Init(1), 1);
    take_log();
    std::int32_t shift = -1;
    const std::uint32_t code_args[6] = {0xFFFFFFFF, 0x0703, 0xDEADBEEF, 0xAAAAAA41, 0x55555542, 0x12345678};
    fake_call_stdcall(reinterpret_cast<const void*>(d.SetVirtualCode), code_args, 6, &shift);
    EXPECT_EQ(shift, 0);
    const std::uint32_t mode_args[2] = {0xFFFFFFFF, 0x80000003};
    fake_call_stdcall(reinterpret_cast<const void*>(d.SetMode), mode_args, 2, &shift);
    EXPECT_EQ(shift, 0);
    EXPECT_TRUE(same_calls({"KEYSYNTH.SetVirtualCode(1234,703,DEADBEEF,41,42,12345678)", "KEYSYNTH.SetMode(1234,80000003)"},
                           take_log()));
}

// 0x100 and 0xFFFFFF00 have a zero low byte and 0x10000 a zero low word, so a test of just part of
// the handle would wrongly give 0 for them.
TEST_P(SessionCalls, TheResultTestsTheWholeHandle) {
    struct {
        std::uint32_t handle;
        std::uint8_t result;
    } cases[] = {{0, 0}, {0x100, 1}, {0x10000, 1}, {0x1, 1}, {0xFFFFFF00, 1}};
    for (const auto& c : cases) {
        use(kt_test::full_scenario());
        fake_knobs()->generator_handle = c.handle;
        auto& d = load();
        EXPECT_EQ(d.Init(1), c.result) << std::hex << c.handle;
        // The repeated Init must give the same answer from the stored result, also when that
        // result is 0; a failed result does not lead to another Open.
        EXPECT_EQ(d.Init(1), c.result) << std::hex << c.handle << " (stored)";
        Calls calls = take_log();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "KEYSYNTH.Open(1)"), 1) << "Open is not called again";
        unload();
        take_log();
    }
}

// A result of 0 does not cut the session short: the port is still set up, the shift keys are sent,
// and unload passes the zero handle to Close.
TEST_P(SessionCalls, AHandleOfZeroStillCompletesTheOpening) {
    use(kt_test::full_scenario());
    fake_knobs()->generator_handle = 0;
    auto& d = load();
    EXPECT_EQ(d.Init(1), 0);
    EXPECT_TRUE(same_calls(opening_calls(0, 1, 0) + Calls{shift_key_call()}, take_log()));
    unload();
    EXPECT_TRUE(same_calls(closing_calls("0"), take_log()));
}

// Each entry is guarded by itself. With Open missing the handle stays 0, yet KeyEvent and SetMode
// are still called with it; with KeyEvent or SetMode missing, the other one keeps working and Init
// gives 1.
TEST_P(SessionCalls, WithoutTheGeneratorNothingIsCalledThroughANullEntry) {
    struct Case {
        const char* generator;
        std::uint8_t init_result;
        Calls after_opening;  // a relayed key event, then SetMode
    } cases[] = {
        {"", 0, {}},
        {"no_Open", 0, {"KEYSYNTH.KeyEvent(0,1E,1)", "KEYSYNTH.SetMode(0,2)"}},
        {"no_KeyEvent", 1, {"KEYSYNTH.SetMode(1234,2)"}},
        {"no_SetMode", 1, {"KEYSYNTH.KeyEvent(1234,1E,1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generator);
        use(kt_test::scenario_with("KEYSYNTH", c.generator));
        auto& d = load();
        d.SetMode(0, 1);  // before any opening: nothing bound, nothing called
        d.SetVirtualCode(0, 0x700, 0, 0, 0, 0);
        EXPECT_TRUE(same_calls({}, take_log()));
        EXPECT_EQ(d.Init(1), c.init_result);
        take_log();
        const void* relay = reinterpret_cast<const void*>(fake_knobs()->key_event_routine);
        // The port receives a relay even when the generator library is absent, so the relay itself
        // has to cope with an unbound KeyEvent.
        ASSERT_NE(relay, nullptr);
        // The port's stack and the registers a callee keeps are as before the
        // call, also where the relay meets no KeyEvent (a crash fails the run).
        std::int32_t shift = -1;
        // Starts with all bits set, so the check for 0 passes only if the helper really wrote its
        // answer.
        std::uint32_t changed = ~0u;
        fake_call_regs_kept(relay, 0x1E, 1, 0, nullptr, 0, &shift, &changed);
        EXPECT_EQ(shift, 0);
        EXPECT_EQ(changed, 0u) << "bits: 1 EBX, 2 ESI, 4 EDI, 8 EBP";
        d.SetMode(0, 2);
        EXPECT_TRUE(same_calls(c.after_opening, take_log()));
        unload();
        take_log();
    }
}

// Holds what one attempt to use a port that cannot be loaded leaves in the log: the registration,
// the report with Windows error 126 (module not found), and the look at the error record that
// decides whether to raise.
class PortMissing : public kt_test::ModelTest {
protected:
    const std::string report = "FAULTS32.ProcessFormatError(3601,Can not load %s, error=%d,[s:KEYLINE.DLL|i:126],1)";
    Calls report_calls() const { return {"MODREG.RegisterDLLs(KEYLINE.DLL,0,FFFE,0,&,0,Keyboard port)", report,
                                         "FAULTS32.GetErrorInfoPtr()"}; }
};

// The failed load is not remembered. The first Init reports twice, once for the port setup and
// once for the shift keys; a later Init reports once, and unload once more for ResetKeyEvent.
// KEYLINE is not unregistered because it was never loaded. Init still gives 1, since the result
// depends on the generator's handle.
TEST_P(PortMissing, WithoutARaiseTheSessionOpensAndEveryPortUseReportsAgain) {
    use(kt_test::scenario_with("KEYLINE", ""));
    auto& d = load();
    EXPECT_EQ(d.Init(1), 1);
    const Calls up_to_the_port = kt_test::before(opening_calls(0x1234, 1, 0), report_calls()[0]);
    EXPECT_TRUE(same_calls(up_to_the_port + report_calls() + report_calls(), take_log()));
    EXPECT_EQ(d.Init(1), 1);
    EXPECT_TRUE(same_calls(report_calls(), take_log()));
    unload();
    EXPECT_TRUE(same_calls(report_calls() + Calls{"KEYSYNTH.Close(1234)", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
                                                  "MODREG.UnRegisterDLL(KEYSYNTH.DLL)"},
                           take_log()));
}

// The exception leaves Init after the generator was opened but before the session counts as open.
// The second round uses another handle, so the log can show that 1234 is closed before 5678 is
// opened.
TEST_P(PortMissing, ARaiseReachesTheHostAndTheNextInitOpensAgain) {
    use(kt_test::scenario_with("KEYLINE", ""));
    FakeKnobs* knobs = fake_knobs();
    // Bit 2 asks for the raise; 0x41 stands for unrelated bits that must survive it, so 0x43 has
    // to read back as 0x41 below.
    knobs->error_flags = 2 | 0x41;
    knobs->error_code = 3601;
    std::strcpy(knobs->error_message, "Can not load KEYLINE.DLL, error=126");
    auto& d = load();
    for (std::uint32_t handle : {0x1234u, 0x5678u}) {
        knobs->generator_handle = handle;
        bool caught = false;
        try {
            d.Init(1);
        } catch (ktolmar::ProcessErrorException& e) {
            caught = true;
            EXPECT_EQ(e.Code, 3601);
            EXPECT_STREQ(e.message(), "Can not load KEYLINE.DLL, error=126");
            void* data = nullptr;
            EXPECT_EQ(e.data()->QueryInterface(ktolmar::IID_IProcessErrorData, &data), S_OK);
            // The query must lead back to the interface inside the caught object itself, not to a
            // copy.
            EXPECT_EQ(data, static_cast<ktolmar::IProcessErrorData*>(&e));
        }
        EXPECT_TRUE(caught);
        Calls calls = take_log();
        EXPECT_EQ(calls.back(), "FAULTS32.GetErrorInfoPtr()") << "no shift keys after the exception";
        char open_line[32];
        std::snprintf(open_line, sizeof open_line, "KEYSYNTH.Open(1)");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), open_line), 1) << "each Init opens again";
        if (handle == 0x5678u) {
            EXPECT_EQ(calls[0], "KEYSYNTH.Close(1234)") << "the interrupted generator session is closed first";
        }
    }
    // Read before unload(), because GetModuleHandleA finds the service only while it is loaded.
    EXPECT_EQ(
        reinterpret_cast<std::uint8_t(*)()>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("FAULTS32.DLL"),
                                                                                  "FakeRecordFlags")))(),
        0x41) << "only the raise request is cleared";
    unload();
    // No port report appears here, unlike after a completed opening: unload tries ResetKeyEvent
    // only for a session that got through its opening.
    EXPECT_TRUE(same_calls({"KEYSYNTH.Close(5678)", "MODREG.UnRegisterDLL(DRVCONF.DLL)", "MODREG.UnRegisterDLL(KEYSYNTH.DLL)"},
                           take_log()))
        << "a session that never opened is closed at the generator, the port is never reached";
}

TEST_P(PortMissing, AnExceptionAtUnloadIsContainedAndTheGeneratorStillClosed) {
    use(kt_test::scenario_with("KEYLINE", ""));
    auto& d = load();
    EXPECT_EQ(d.Init(1), 1);  // the service does not raise: the session opens without a port
    take_log();
    FakeKnobs* knobs = fake_knobs();
    // Set after Init on purpose: raised earlier, it would interrupt the opening, and unload would
    // then not try the port at all.
    knobs->error_flags = 2;  // now it does, for the ResetKeyEvent of the unload
    knobs->error_code = 3601;
    unload();  // an exception leaving the library's detach would end the host
    EXPECT_TRUE(same_calls(report_calls() + Calls{"KEYSYNTH.Close(1234)", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
                                                  "MODREG.UnRegisterDLL(KEYSYNTH.DLL)"},
                           take_log()));
}

// TEST_P bodies run only once their suite is instantiated, so a new ModelTest fixture needs a line
// of its own here.
KT_FOR_EVERY_MODEL(SessionCalls);
KT_FOR_EVERY_MODEL(PortMissing);

}  // namespace
