// The registry client, the key generator binding and the driver parameters binding against recording doubles.
#include <cstring>
#include <string>

#include "bindings/driver_parameters.h"
#include "bindings/key_generator.h"
#include "bindings/registry_client.h"
#include "core_fixture.h"

namespace {

using kt_test::Calls;
using kt_test::same_calls;
using kt_test::take_log;
namespace registry = kt::registry_client;

// Drives the registry client, the key generator binding and the driver parameters binding, and
// judges them by the log that the library doubles keep of the calls they get. A test puts a set of
// library variants in place, calls the binding and compares the drained log, so call order and
// argument values are checked together. Knobs choose what the doubles answer. Tests that loop over
// scenarios initialise and finalise the module themselves within each scenario; the others rely on
// the fixture's load and unload.
class RegistryClient : public kt_test::CoreTest {};

// One acquisition and its release, for each kind of registry.
struct RegistryCase {
    const char* registry;  // MODREG variant, or "" for no registry file
    Calls acquire_calls;
    Calls release_calls;
};

// Acquisition and release choose their road separately, and the table pins both choices. Acquiring
// through the registry takes RegisterDLLs and GetDLLInfo together; if either is missing, the
// library is loaded plainly and the log stays empty. Release looks at UnRegisterDLL alone, so even
// a plainly loaded library is handed to a registry that has this entry. GetDLLCount plays no part.
TEST_F(RegistryClient, ChoosesTheRegistryOrThePlainLoaderByTheEntriesBound) {
    const RegistryCase cases[] = {
        {"full",
         {"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,Driver parameters provider)", "MODREG.GetDLLInfo(0)"},
         {"MODREG.UnRegisterDLL(DRVCONF.DLL)"}},
        {"", {}, {}},
        {"only_UnRegisterDLL", {}, {"MODREG.UnRegisterDLL(DRVCONF.DLL)"}},
        {"no_RegisterDLLs", {}, {"MODREG.UnRegisterDLL(DRVCONF.DLL)"}},
        {"no_GetDLLInfo", {}, {"MODREG.UnRegisterDLL(DRVCONF.DLL)"}},
        {"no_UnRegisterDLL",
         {"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,Driver parameters provider)", "MODREG.GetDLLInfo(0)"},
         {}},
        {"no_GetDLLCount",
         {"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,Driver parameters provider)", "MODREG.GetDLLInfo(0)"},
         {"MODREG.UnRegisterDLL(DRVCONF.DLL)"}},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(std::string("registry ") + (*c.registry ? c.registry : "absent"));
        std::vector<std::string> libraries = {"DRVCONF/full"};
        if (*c.registry) libraries.push_back(std::string("MODREG/") + c.registry);
        kt_test::Scenario scenario(libraries);
        // Initialised under this case's scenario and finalised before the scenario ends, so the
        // entries bound belong to this variant and not to the previous one.
        registry::initialize();

        kt::ModuleHandle module = registry::acquire("DRVCONF.DLL", "Driver parameters provider");
        EXPECT_EQ(module, reinterpret_cast<kt::ModuleHandle>(GetModuleHandleA("DRVCONF.DLL")));
        EXPECT_NE(module, 0u);
        EXPECT_TRUE(same_calls(c.acquire_calls, take_log()));
        EXPECT_TRUE(registry::release(module));
        EXPECT_TRUE(same_calls(c.release_calls, take_log()));
        EXPECT_EQ(GetModuleHandleA("DRVCONF.DLL"), nullptr);

        registry::finalize();
        EXPECT_EQ(GetModuleHandleA("MODREG.DLL"), nullptr) << "the registry is freed once, at the end";
        take_log();  // a registry without UnRegisterDLL still holds the registration at its unload
    }
}

TEST_F(RegistryClient, LoadsTheRegistryOnceForManyAcquisitions) {
    use({"MODREG/full", "DRVCONF/full", "KEYSYNTH/full"});
    kt::ModuleHandle a = registry::acquire("DRVCONF.DLL", "one");
    // Read between the two acquisitions, so that a registry loaded again at another address would
    // show in the comparison below.
    std::uintptr_t first_registry = registry::registry_module();
    kt::ModuleHandle b = registry::acquire("KEYSYNTH.DLL", "two");
    EXPECT_EQ(registry::registry_module(), first_registry);
    EXPECT_TRUE(same_calls({"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,one)", "MODREG.GetDLLInfo(0)",
                            "MODREG.RegisterDLLs(KEYSYNTH.DLL,0,FFFE,0,&,0,two)", "MODREG.GetDLLInfo(1)"},
                           take_log()));
    registry::release(a);
    registry::release(b);
    take_log();
    // The unload frees the registry once; a second load would leave it loaded.
}

TEST_F(RegistryClient, CutsDescriptionsToTwoHundredFiftyFiveCharacters) {
    use({"MODREG/full", "DRVCONF/full"});
    std::string long_text(300, 'x');
    // Index 254 is the 255th character and the last one kept; Z at index 255 is the first one cut.
    // The marks make a limit that is off by one visible in the logged text.
    long_text[254] = 'E';
    long_text[255] = 'Z';
    kt::ModuleHandle m = registry::acquire("DRVCONF.DLL", long_text);
    Calls calls = take_log();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0," + long_text.substr(0, 255) + ")");
    registry::release(m);
    take_log();
    m = registry::acquire("DRVCONF.DLL", "");
    calls = take_log();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,)");
    registry::release(m);
    take_log();
}

TEST_F(RegistryClient, ARefusingRegistryIsAFailedAcquisitionWithoutAPlainLoad) {
    use({"MODREG/full", "DRVCONF/full"});
    // Zero and negative results both count as a refusal. GetDLLInfo must then not be asked, since
    // there is no registration for it to describe.
    for (std::int32_t result : {0, -1, -0x7FFFFFFF}) {
        fake_knobs()->registry_result = result;
        EXPECT_EQ(registry::acquire("DRVCONF.DLL", "d"), 0u) << result;
        EXPECT_TRUE(same_calls({"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,d)"}, take_log())) << result;
        // A plain load leaves no line in the log, so the fallback that must not happen is looked
        // for among the process's loaded modules.
        EXPECT_EQ(GetModuleHandleA("DRVCONF.DLL"), nullptr) << result;
    }
}

TEST_F(RegistryClient, ANullRecordIsAFailedAcquisitionNotACrash) {
    use({"MODREG/full", "DRVCONF/full"});
    // Here the registration succeeds and the record lookup gives null, so acquire has to test the
    // pointer before it reads a handle through it.
    fake_knobs()->registry_null_record = 1;
    EXPECT_EQ(registry::acquire("DRVCONF.DLL", "d"), 0u);
    EXPECT_TRUE(same_calls({"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,d)", "MODREG.GetDLLInfo(0)"}, take_log()));
    FreeLibrary(GetModuleHandleA("DRVCONF.DLL"));  // what the double loaded for its registration
}

TEST_F(RegistryClient, AFailedLoadLeavesItsErrorCodeForTheCaller) {
    for (const char* registry : {"", "MODREG/full"}) {
        std::vector<std::string> libraries;
        if (*registry) libraries.push_back(registry);
        kt_test::Scenario scenario(libraries);
        registry::initialize();
        // Cleared first, so that the 126 below (ERROR_MOD_NOT_FOUND) can come from the acquisition
        // alone. It has to survive whatever the client does after the failed load, on both roads.
        SetLastError(0);
        EXPECT_EQ(registry::acquire("NOSUCH.DLL", "d"), 0u);
        EXPECT_EQ(GetLastError(), 126u) << "registry: " << registry;
        take_log();
        registry::finalize();
    }
}

TEST_F(RegistryClient, ReleaseReportsWhetherTheRegistryOrThePlatformDidIt) {
    use({"MODREG/full", "DRVCONF/full"});
    kt::ModuleHandle m = registry::acquire("DRVCONF.DLL", "d");
    fake_knobs()->unregister_result = 0;
    EXPECT_FALSE(registry::release(m));  // the double frees it all the same
    take_log();
}

TEST_F(RegistryClient, PlainReleaseOfAnUnknownHandleIsFalse) {
    use({});
    EXPECT_FALSE(registry::release(0x7FFE0000u));
    EXPECT_EQ(registry::registry_module(), 0u);
}

class GeneratorBinding : public kt_test::CoreTest {};

TEST_F(GeneratorBinding, OnlyTheFirstOpenAcquiresAndEveryArgumentPassesUnchanged) {
    use(kt_test::full_scenario());
    namespace gen = kt::key_generator;
    // The low byte of this handle is 0 although the handle is valid, so a binding that narrowed it
    // to a byte would return 0.
    fake_knobs()->generator_handle = 0x100;
    EXPECT_EQ(gen::open(5), 0x100u);
    fake_knobs()->generator_handle = 0;
    EXPECT_EQ(gen::open(0xFFFFFFFF), 0u);
    gen::add_key(0x100, 0xE035, 0x303);
    // The binding passes 0xFFFFFF41 and 0x12345678 on with all their bits. Narrowing happens one
    // level up, where the session's set_virtual_code masks both with 0xFF.
    gen::set_virtual_code(0x100, 0x703, 0xDEADBEEF, 0xFFFFFF41, 0x12345678, 0x60000030);
    gen::set_mode(0x100, 0x80000001);
    gen::close(0x100);
    EXPECT_TRUE(same_calls({"MODREG.RegisterDLLs(KEYSYNTH.DLL,0,FFFE,0,&,0,Virtual key generator for keyboard)",
                            "MODREG.GetDLLInfo(0)", "KEYSYNTH.Open(5)", "KEYSYNTH.Open(FFFFFFFF)",
                            "KEYSYNTH.AddKey(100,E035,303)",
                            "KEYSYNTH.SetVirtualCode(100,703,DEADBEEF,FFFFFF41,12345678,60000030)",
                            "KEYSYNTH.SetMode(100,80000001)", "KEYSYNTH.Close(100)"},
                           take_log()));
    // The entry must be the export's own address with no wrapper, because the session stores it
    // for the relay to jump to.
    EXPECT_EQ(reinterpret_cast<void*>(gen::key_event_entry()),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KEYSYNTH.DLL"), "KeyEvent")));
}

TEST_F(GeneratorBinding, WithoutTheLibraryNothingIsCalledAndEachOpenTriesAgain) {
    use(kt_test::scenario_with("KEYSYNTH", ""));
    namespace gen = kt::key_generator;
    gen::add_key(1, 2, 3);  // before any Open: no entry, no call, no acquisition
    gen::set_mode(1, 2);
    gen::close(1);
    // Each failed open registers again, hence two RegisterDLLs lines and no GetDLLInfo: a failure
    // is not remembered.
    EXPECT_EQ(gen::open(1), 0u);
    EXPECT_EQ(gen::open(2), 0u);
    EXPECT_TRUE(same_calls({"MODREG.RegisterDLLs(KEYSYNTH.DLL,0,FFFE,0,&,0,Virtual key generator for keyboard)",
                            "MODREG.RegisterDLLs(KEYSYNTH.DLL,0,FFFE,0,&,0,Virtual key generator for keyboard)"},
                           take_log()));
    // Null is what makes the session put kt_key_event_unbound in the entry's place.
    EXPECT_EQ(gen::key_event_entry(), nullptr);
}

TEST_F(GeneratorBinding, AMissingEntryIsSkippedAndTheOthersStillWork) {
    use(kt_test::scenario_with("KEYSYNTH", "no_Open"));
    namespace gen = kt::key_generator;
    EXPECT_EQ(gen::open(1), 0u);
    gen::set_mode(0, 7);
    Calls calls = take_log();
    EXPECT_EQ(calls.back(), "KEYSYNTH.SetMode(0,7)");
    // The three are RegisterDLLs, GetDLLInfo and SetMode; the missing Open adds no line.
    EXPECT_EQ(calls.size(), 3u);
}

class DriverParameters : public kt_test::CoreTest {
protected:
    std::uint8_t buffer[256];
    std::int32_t aux = 0x5A5A5A5A;
    void SetUp() override {
        CoreTest::SetUp();
        std::memset(buffer, 0xAA, sizeof buffer);
    }
    bool buffer_untouched() const {
        for (std::uint8_t b : buffer)
            if (b != 0xAA) return false;
        return true;
    }
};

TEST_F(DriverParameters, AsksByTheModulesOwnFileNameAndTakesTheAnswer) {
    use(kt_test::full_scenario());
    fake_knobs()->provider_answer = 1;
    std::strcpy(fake_knobs()->provider_value, "OTHERPORT.DLL");
    EXPECT_TRUE(kt::driver_parameters::lookup(0x42, buffer, 255, &aux));
    // Byte 0 holds the length, 13 for this name, and the characters start at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), buffer[0]), "OTHERPORT.DLL");
    EXPECT_EQ(aux, 0x5A5A5A5A) << "the driver neither sets nor reads it";
    fake_knobs()->provider_answer = 0;
    EXPECT_FALSE(kt::driver_parameters::lookup(7, buffer, 10, &aux)) << "only the low byte is the Boolean";
    EXPECT_TRUE(same_calls({"MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,Driver parameters provider)",
                            "MODREG.GetDLLInfo(0)", "DRVCONF.GetParamValue(core_tests.exe,42,FFFFFFFF,&,&,FF)",
                            "DRVCONF.GetParamValue(core_tests.exe,7,FFFFFFFF,&,&,A)"},
                           take_log()))
        << "the core is linked into the test executable, so its module is the executable";
}

TEST_F(DriverParameters, WithoutAProviderOrItsEntryTheAnswerIsFalseAndTheBufferUntouched) {
    for (const char* variant : {"", "no_GetParamValue"}) {
        SCOPED_TRACE(variant);
        kt_test::Scenario scenario(kt_test::scenario_with("DRVCONF", variant));
        kt::driver_parameters::initialize();
        // Set to yes, so that a provider reached by mistake would turn the result true.
        fake_knobs()->provider_answer = 1;
        EXPECT_FALSE(kt::driver_parameters::lookup(1, buffer, 255, &aux));
        EXPECT_FALSE(kt::driver_parameters::lookup(1, buffer, 255, &aux));
        EXPECT_TRUE(buffer_untouched());
        Calls calls = take_log();
        // Registry lines are allowed here. rfind from position 0 gives 0 for a line that begins
        // with DRVCONF., which would be a call into the provider.
        for (const std::string& call : calls) EXPECT_NE(call.rfind("DRVCONF.", 0), 0u) << "provider called: " << call;
        kt::driver_parameters::finalize();
        take_log();
    }
}

TEST_F(DriverParameters, AQueryPassesTheGivenNameAsAShortText) {
    use(kt_test::full_scenario());
    EXPECT_FALSE(kt::driver_parameters::query(kt::ShortText("other.drv"), 0, buffer, 255, &aux));
    EXPECT_FALSE(kt::driver_parameters::query(kt::ShortText(""), 0, buffer, 255, &aux));
    Calls calls = take_log();
    // Two registry lines come first, and once for both queries: the provider stays acquired
    // between them.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "DRVCONF.GetParamValue(other.drv,0,FFFFFFFF,&,&,FF)");
    EXPECT_EQ(calls[3], "DRVCONF.GetParamValue(,0,FFFFFFFF,&,&,FF)");
}

}  // namespace
