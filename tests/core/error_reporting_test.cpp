// Error reporting against the recording error service: the calls it makes, the exception it raises, the report step.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "error_reporting/error_reporting.h"
#include "k_tolmar_errors.h"
#include "probes.h"
#include "runner.h"

// Raises errors through raise_formatted_error and checks what reaches the recording error service
// and what comes back as an exception. Knobs fill the record that the service hands out; the raise
// reads it, and its raise-request flag decides between a plain return and a ProcessErrorException.
// The call log is then compared with the expected lines. Later tests call the exception's
// interface through its raw method table, watch frees through replaced import slots, and vary the
// system version, at the end through a child process with a version setting of its own.
extern "C" void* imp_GlobalFree asm("__imp__GlobalFree@4");
// The __imp_ names are the import table slots through which calls to GlobalFree and free go, so
// swapping the pointer in a slot redirects those calls. The @4 above is the stdcall argument size
// in bytes; the cdecl free has none.
extern "C" void* imp_free asm("__imp__free");

namespace {

using kt_test::Calls;
using kt_test::same_calls;
using kt_test::take_log;
using kt_test::when;
namespace er = kt::error_reporting;

ktolmar::StringValue text(const std::string& s) { return ktolmar::StringValue(s.data(), s.size()); }

// Raises `code` with the format "fmt" and no arguments (high index -1).
void raise_plain(std::int32_t code) { er::raise_formatted_error(code, kt::ShortText("fmt"), nullptr, -1); }

// Raises `code` from the handler of a ktolmar::Exception carrying `message`.
void raise_while_handling(std::int32_t code, const std::string& message) {
    // The raise happens inside the handler, so this exception is the thread's current one when
    // report_current_exception looks for it. If the record asks for a raise, the new exception
    // leaves through this handler to the test.
    try {
        throw ktolmar::Exception(text(message));
    } catch (const ktolmar::Exception&) {
        raise_plain(code);
    }
}

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

// The report line of the last SendSysErrorInfo, with the context it was given.
std::string report_line(const std::string& report, bool with_address = false) {
    // The context is copied from what the service received, so this has to be called after the
    // report. It cannot show a wrong context; other tests check that value.
    return "FAULTS32.SendSysErrorInfo(" + hex(fake_knobs()->report_context) + "," + (with_address ? "&" : "0") + "," +
           report + ")";
}

// The high index is that of the last argument, so -1 stands for none: format_line(100) gives
// FAULTS32.ProcessFormatError(100,fmt,[],-1).
std::string format_line(std::int32_t code, const std::string& format = "fmt", const std::string& args = "",
                        int high = -1) {
    return "FAULTS32.ProcessFormatError(" + std::to_string(code) + "," + format + ",[" + args + "]," +
           std::to_string(high) + ")";
}

const char* const kRecordPtr = "FAULTS32.GetErrorInfoPtr()";

std::uint8_t record_flags() {
    using Fn = std::uint8_t (*)();
    static Fn fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("FAULTS32.DLL"), "FakeRecordFlags")));
    return fn();
}

void set_record(std::uint8_t flags, std::int32_t code, const std::string& message) {
    FakeKnobs* knobs = fake_knobs();
    knobs->error_flags = flags;
    knobs->error_code = code;
    std::snprintf(knobs->error_message, sizeof knobs->error_message, "%s", message.c_str());
}

class ErrorReporting : public kt_test::CoreTest {};

TEST_F(ErrorReporting, WithoutAHandlerTheErrorGoesToTheServiceAloneWithItsFormatAsAStringValue) {
    const std::string long_format(255, 'f');
    struct Case {
        std::string format;
    } cases[] = {{"Can not load %s, error=%d"}, {""}, {long_format}};
    ktolmar::StringValue name = text("KEYLINE.DLL");
    // The string argument points at name's characters, so name has to outlive the raises. The
    // integer travels as 32 bits: -126 becomes 0xFFFFFF82 and is logged as -126 again.
    const kt::FormatArgument arguments[2] = {
        {reinterpret_cast<std::uintptr_t>(name.data()), kt::FormatArgument::kString, {}},
        {static_cast<std::uint32_t>(-126), kt::FormatArgument::kInteger, {}},
    };
    for (const Case& c : cases) {
        // Although 3601 is above 100, no report line is expected: no handler is running, so there
        // is no current exception to report.
        er::raise_formatted_error(3601, kt::ShortText(c.format), arguments, 1);
        EXPECT_TRUE(same_calls({format_line(3601, c.format, "s:KEYLINE.DLL|i:-126", 1), kRecordPtr}, take_log()))
            << "format of " << c.format.size() << " characters";
        EXPECT_EQ(er::report_context(), 0u);
    }
}

TEST_F(ErrorReporting, OnlyCodesOfAHundredAndMoreReportTheExceptionBeingHandled) {
    // The comparison with 100 is signed, so negative codes down to INT_MIN stay below it; 99 and
    // 100 sit on its two sides.
    const struct {
        std::int32_t code;
        bool reports;
    } cases[] = {{99, false}, {-1, false}, {INT_MIN, false}, {0, false}, {100, true}, {3601, true}, {INT_MAX, true}};
    for (const auto& c : cases) {
        raise_while_handling(c.code, "abc");
        EXPECT_TRUE(same_calls({when(c.reports, report_line("Exception:abc")), format_line(c.code), kRecordPtr},
                               take_log()))
            << "code " << c.code;
        EXPECT_EQ(er::report_context(), 0u) << "reset after the call, code " << c.code;
    }
}

TEST_F(ErrorReporting, TheReportIsTheClassNameAColonAndTheMessageCutTo255Characters) {
    const std::string long_message(300, 'x');
    // The limit of 255 covers class name, colon and message together. "Exception:" takes 10
    // characters and leaves 245 for the message; "ProcessErrorException:" takes 22 and leaves 233.
    const struct {
        bool process_error;
        std::string message;
        std::string report;
    } cases[] = {
        {false, "abc", "Exception:abc"},
        {false, "", "Exception:"},
        {true, "disk full", "ProcessErrorException:disk full"},
        {false, long_message, "Exception:" + std::string(245, 'x')},
        {true, long_message, "ProcessErrorException:" + std::string(233, 'x')},
    };
    for (const auto& c : cases) {
        try {
            // Both kinds are caught below as ktolmar::Exception, yet the report must name the
            // thrown class: the name comes from the current exception's type, not from the
            // handler's parameter.
            if (c.process_error) throw ktolmar::ProcessErrorException(7, text(c.message));
            throw ktolmar::Exception(text(c.message));
        } catch (const ktolmar::Exception&) {
            raise_plain(100);
        }
        EXPECT_TRUE(same_calls({report_line(c.report), format_line(100), kRecordPtr}, take_log()));
    }
}

TEST_F(ErrorReporting, AnExceptionTheDriverRaisedIsReportedWithItsRaiseAddress) {
    set_record(kt::kRaiseRequest, 3601, "first");
    try {
        raise_plain(3601);
        FAIL() << "no exception raised";
    } catch (ktolmar::ProcessErrorException& e) {
        HMODULE module = nullptr;
        // Asks which module holds the address, which is the return address of
        // raise_formatted_error and so lies in its caller. With the unchanged-refcount flag the
        // handle needs no FreeLibrary.
        ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       static_cast<LPCSTR>(e.RaiseAddress), &module));
        EXPECT_EQ(module, GetModuleHandleA(nullptr)) << "the raise address is code of the raising module";
        take_log();
        // With the raise request still set, the raise below would throw out of this handler before
        // the log is compared.
        set_record(0, 0, "");
        raise_plain(100);
        EXPECT_TRUE(same_calls({report_line("ProcessErrorException:first", true), format_line(100), kRecordPtr},
                               take_log()));
        EXPECT_EQ(fake_knobs()->report_raise_address, reinterpret_cast<std::uintptr_t>(e.RaiseAddress));
    }
}

// Raises code 100 from inside the service's SendSysErrorInfo, while the outer report is under way.
std::uint32_t g_context_seen_by_service;
// Runs inside the service while the outer report holds a nonzero context, which makes the inner
// report_current_exception return at once. The inner raise still goes on to set the context to 0
// and format its own error. The hook is taken out first, so it runs once.
void report_again() {
    g_context_seen_by_service = er::report_context();
    fake_knobs()->report_hook = nullptr;
    raise_plain(100);
}

TEST_F(ErrorReporting, ASecondReportWhileOneIsUnderWaySendsNothing) {
    kt_test::SehChain chain;  // a context that cannot be 0
    fake_knobs()->report_hook = &report_again;
    raise_while_handling(100, "outer");
    Calls log = take_log();
    // The first format and record lines belong to the inner raise, since the outer call goes on
    // after SendSysErrorInfo returns. The single report line shows that the inner report was held
    // back.
    EXPECT_TRUE(same_calls({report_line("Exception:outer"), format_line(100), kRecordPtr, format_line(100), kRecordPtr},
                           log));
    EXPECT_NE(g_context_seen_by_service, 0u);
    EXPECT_EQ(g_context_seen_by_service, fake_knobs()->report_context) << "set before SendSysErrorInfo";
    EXPECT_EQ(er::report_context(), 0u);
}

TEST_F(ErrorReporting, AServiceThatThrowsDuringTheReportDoesNotStopTheError) {
    fake_knobs()->error_throw_on_report = 1;
    raise_while_handling(100, "abc");  // nothing escapes; the call returns
    EXPECT_TRUE(same_calls({report_line("Exception:abc"), format_line(100), kRecordPtr}, take_log()));
    EXPECT_EQ(er::report_context(), 0u);

    // Now the record asks for a raise as well. The exception that comes out must be built from the
    // record, with code 5000, and not be the one the service threw.
    set_record(kt::kRaiseRequest, 5000, "after the report");
    try {
        raise_while_handling(100, "abc");
        ADD_FAILURE() << "no exception raised";
    } catch (const ktolmar::ProcessErrorException& e) {
        EXPECT_EQ(e.Code, 5000);
        EXPECT_STREQ(e.message(), "after the report");
    } catch (...) {
        ADD_FAILURE() << "the service's own exception escaped";
    }
    EXPECT_EQ(er::report_context(), 0u);
}

TEST_F(ErrorReporting, WithRaiseRequestClearTheCallReturnsAndLeavesTheFlags) {
    // Values with bit 0x02 clear, up to 0xFD where all the other bits are set: none of those may
    // cause a raise.
    for (std::uint8_t flags : {0x00, 0x01, 0x04, 0xFD}) {
        set_record(flags, 3601, "ignored");
        EXPECT_NO_THROW(raise_plain(3601)) << "flags " << int(flags);
        EXPECT_EQ(record_flags(), flags);
    }
}

TEST_F(ErrorReporting, WithRaiseRequestSetOnlyThatBitIsClearedAndTheRecordBecomesTheException) {
    const std::string longest(255, 'm');
    const struct {
        std::uint8_t flags;
        std::int32_t record_code;
        std::string message;
    } cases[] = {
        {0x02, 3601, "Can not load KEYLINE.DLL, error=126"},
        {0xFF, -7, "all bits"},
        {0x82, 42, ""},  // the record's code, not the one raised; an empty message
        {0x03, 3601, longest},
    };
    for (const auto& c : cases) {
        set_record(c.flags, c.record_code, c.message);
        try {
            raise_plain(3601);
            ADD_FAILURE() << "no exception for flags " << int(c.flags);
        } catch (ktolmar::ProcessErrorException& e) {
            EXPECT_EQ(e.Code, c.record_code);
            EXPECT_EQ(std::string(e.message()), c.message);
            EXPECT_EQ(e.Message.data() == nullptr, c.message.empty()) << "an empty message is the null string value";
            EXPECT_EQ(e.DataHandle, 0u);
            EXPECT_EQ(e.DataValue, 0u);
        }
        // For example, 0xFF is left as 0xFD and 0x82 as 0x80.
        EXPECT_EQ(record_flags(), c.flags & ~kt::kRaiseRequest) << "flags " << int(c.flags);
        EXPECT_TRUE(same_calls({format_line(3601), kRecordPtr}, take_log()));
    }
}

// The slots of the interface table, called as a host written in another language would.
struct Slots {
    // The first word behind the interface pointer is the address of its method table; the slots
    // are reached from there by index, without the C++ declaration.
    explicit Slots(ktolmar::ProcessErrorException& e) : self(e.data()), table(*reinterpret_cast<void* const* const*>(self)) {}
    std::uint32_t stdcall(int slot, std::vector<std::uint32_t> more, std::int32_t* shift) const {
        more.insert(more.begin(), reinterpret_cast<std::uintptr_t>(self));
        return fake_call_stdcall(table[slot], more.data(), static_cast<int>(more.size()), shift);
    }
    // The interface in EAX, the argument in EDX, junk in ECX, nothing stacked.
    std::uint32_t regcall(int slot, std::uint32_t argument, std::int32_t* shift) const {
        return fake_call_regs(table[slot], reinterpret_cast<std::uintptr_t>(self), argument, 0xBADC0DEu, nullptr, 0,
                              shift);
    }
    ktolmar::IProcessErrorData* self;
    void* const* table;
};

TEST_F(ErrorReporting, QueryInterfaceAnswersOnlyItsOwnIdentifierAndNothingIsCounted) {
    set_record(kt::kRaiseRequest, 3601, "raised");
    try {
        raise_plain(3601);
    } catch (ktolmar::ProcessErrorException& e) {
        Slots slots(e);
        GUID other = ktolmar::IID_IProcessErrorData;
        // One bit of the last byte differs, so a comparison that stops early would accept it.
        other.Data4[7] ^= 1;
        const GUID iunknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        const struct {
            const GUID* iid;
            std::uint32_t result;
            bool answers;
        } cases[] = {{&ktolmar::IID_IProcessErrorData, 0, true}, {&iunknown, 0x80004002u, false}, {&other, 0x80004002u, false}};
        for (const auto& c : cases) {
            // A nonzero start value shows that a refusal (0x80004002, E_NOINTERFACE) also stores
            // null through the pointer.
            void* object = reinterpret_cast<void*>(0x5A5A5A5A);
            std::int32_t shift = -1;
            std::uint32_t result =
                slots.stdcall(0, {reinterpret_cast<std::uintptr_t>(c.iid), reinterpret_cast<std::uintptr_t>(&object)}, &shift);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(object, c.answers ? static_cast<void*>(slots.self) : nullptr);
            EXPECT_EQ(shift, 0) << "QueryInterface removes its three arguments";
        }
        // Slots 1 and 2 are AddRef and Release. Both return 1 however often they are called: the
        // C++ runtime owns the exception, and three releases must not end it.
        for (int round = 0; round < 3; ++round) {
            for (int slot : {1, 2}) {
                std::int32_t shift = -1;
                EXPECT_EQ(slots.stdcall(slot, {}, &shift), 1u) << "slot " << slot;
                EXPECT_EQ(shift, 0);
            }
        }
        EXPECT_EQ(e.Code, 3601) << "the object survives Release";
        EXPECT_STREQ(e.message(), "raised");
    }
}

TEST_F(ErrorReporting, TheDataMethodsTakeTheInterfaceInEaxAndTheirArgumentInEdx) {
    set_record(kt::kRaiseRequest, 3601, "raised");
    try {
        raise_plain(3601);
    } catch (ktolmar::ProcessErrorException& e) {
        Slots slots(e);
        // A real block is needed because the exception passes its last data handle to GlobalFree
        // when it is destroyed; for the same reason the test does not free it.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
        const std::uint32_t handle = reinterpret_cast<std::uintptr_t>(block);
        std::int32_t shift = -1;
        slots.regcall(4, handle, &shift);  // SetDataHandle
        EXPECT_EQ(shift, 0);
        EXPECT_EQ(e.DataHandle, handle);
        EXPECT_EQ(slots.regcall(3, 0x11111111u, &shift), handle);  // GetDataHandle
        EXPECT_EQ(shift, 0);
        slots.regcall(6, 0xCAFEF00Du, &shift);  // SetDataValue
        EXPECT_EQ(shift, 0);
        EXPECT_EQ(e.DataValue, 0xCAFEF00Du);
        EXPECT_EQ(slots.regcall(5, 0x22222222u, &shift), 0xCAFEF00Du);  // GetDataValue
        EXPECT_EQ(shift, 0);
        EXPECT_EQ(e.DataHandle, handle) << "the value is a field of its own";
    }
}

// GlobalFree as the core library calls it, counted.
std::vector<std::uint32_t> g_freed_handles;
void* g_original_global_free;
HGLOBAL WINAPI forwarding_global_free(HGLOBAL handle) {
    g_freed_handles.push_back(reinterpret_cast<std::uintptr_t>(handle));
    return reinterpret_cast<HGLOBAL(WINAPI*)(HGLOBAL)>(g_original_global_free)(handle);
}

TEST_F(ErrorReporting, OnlyTheLastDataHandleIsReleasedWithTheException) {
    // With 1 then 2, the second handle replaces the first, whose block is not freed and stays with
    // whoever allocated it. With 1 then 0, nothing is left to release, and GlobalFree is not
    // called at all.
    const struct {
        int first, second;  // 1 and 2 name two GlobalAlloc'd blocks, 0 the handle 0, -1 no call
        int freed;
    } cases[] = {{1, 2, 2}, {1, 0, 0}, {-1, -1, 0}, {2, -1, 2}};
    for (const auto& c : cases) {
        HGLOBAL blocks[3] = {nullptr, GlobalAlloc(GMEM_MOVEABLE, 16), GlobalAlloc(GMEM_MOVEABLE, 16)};
        g_freed_handles.clear();
        set_record(kt::kRaiseRequest, 3601, "raised");
        {
            // The inner scope keeps the hook in place through the handler's end, where the
            // exception frees its handle, and ends before the test frees the remaining blocks
            // itself.
            kt_test::ImportHook hook(&imp_GlobalFree, reinterpret_cast<void*>(&forwarding_global_free));
            g_original_global_free = hook.original();
            try {
                raise_plain(3601);
            } catch (ktolmar::ProcessErrorException& e) {
                Slots slots(e);
                for (int which : {c.first, c.second})
                    if (which >= 0) slots.regcall(4, reinterpret_cast<std::uintptr_t>(blocks[which]), nullptr);
            }  // the handler's end destroys the exception
        }
        std::vector<std::uint32_t> expected;
        if (c.freed) expected.push_back(reinterpret_cast<std::uintptr_t>(blocks[c.freed]));
        EXPECT_EQ(g_freed_handles, expected) << "case " << c.first << "," << c.second;
        for (int which : {1, 2}) {
            bool valid = GlobalFlags(blocks[which]) != GMEM_INVALID_HANDLE;
            EXPECT_EQ(valid, which != c.freed) << "block " << which;
            if (valid) GlobalFree(blocks[which]);
        }
    }
}

// free as the core library calls it, watched for the message's block.
std::vector<void*> g_freed_blocks;
void* g_original_free;
void __cdecl watching_free(void* block) {
    g_freed_blocks.push_back(block);
    reinterpret_cast<void(__cdecl*)(void*)>(g_original_free)(block);
}

TEST_F(ErrorReporting, TheMessageIsOneStringValueThatTheHandlersEndFrees) {
    set_record(kt::kRaiseRequest, 3601, "Can not load KEYLINE.DLL, error=126");
    const void* header = nullptr;
    g_freed_blocks.clear();
    {
        kt_test::ImportHook hook(&imp_free, reinterpret_cast<void*>(&watching_free));
        g_original_free = hook.original();
        try {
            raise_plain(3601);
        } catch (ktolmar::ProcessErrorException& e) {
            const char* chars = e.Message.data();
            ASSERT_NE(chars, nullptr);
            // Two 32-bit fields sit right before the characters: the reference count, then the
            // length. The count's address is also the start of the heap block, the one that free
            // gets.
            const std::int32_t* fields = reinterpret_cast<const std::int32_t*>(chars) - 2;
            EXPECT_EQ(fields[0], 1) << "one owner: the exception object";
            EXPECT_EQ(fields[1], 35);
            EXPECT_EQ(std::strlen(chars), 35u);
            header = fields;
            // Drops the frees made while raising, so that the count below covers the handler's
            // end.
            g_freed_blocks.clear();
        }
    }
    EXPECT_EQ(std::count(g_freed_blocks.begin(), g_freed_blocks.end(), header), 1) << "freed once, at the handler's end";
}

TEST_F(ErrorReporting, ContextLinkCountIsThreeOnlyOnVersionFiveZero) {
    kt_test::PlatformGuard guard;
    // The whole low word has to be 0x0005: major version 5 in the low byte, minor 0 above it. The
    // high word is ignored, so 0x08930005 gives 3 links, while 0x0A280105 is version 5.1 and gives
    // 2, as does 0x00050000 with its 5 in the high word.
    const struct {
        std::uint32_t version;
        int links;
    } cases[] = {{0x00000005, 3}, {0x08930005, 3}, {0x0A280105, 2}, {0x00000004, 2},
                 {0x00000006, 2}, {0x1DB10106, 2}, {0x00000105, 2}, {0x00050000, 2}};
    for (const auto& c : cases) {
        // Static so that the lambda can read it without a capture; a capturing lambda would not
        // convert to a function pointer.
        static std::uint32_t version;
        version = c.version;
        kt::platform().get_version = [] { return version; };
        er::initialize();
        EXPECT_EQ(er::context_link_count(), c.links) << "version " << hex(c.version);
        EXPECT_TRUE(same_calls({"FAULTS32.GetErrorInfoSize()"}, take_log()));
    }
}

TEST_F(ErrorReporting, TheContextIsTheRegistrationRecordThatContextLinkCountLoadsReach) {
    kt_test::PlatformGuard guard;
    // The first load, fs:[0], gives the address of record 0, and each further load follows one
    // link. Two loads therefore end at record 1 and three at record 2.
    const struct {
        std::uint32_t version;
        int record;  // of those the test puts at the chain's head: fs:[0] -> 0 -> 1 -> 2
    } cases[] = {{0x1DB10106, 1}, {0x00000005, 2}};
    for (const auto& c : cases) {
        static std::uint32_t version;
        version = c.version;
        kt::platform().get_version = [] { return version; };
        er::initialize();
        kt_test::SehChain chain;
        raise_while_handling(100, "abc");
        EXPECT_EQ(chain.index_of(fake_knobs()->report_context), c.record)
            << "context " << hex(fake_knobs()->report_context) << " on version " << hex(c.version);
    }
    take_log();
}

// The real system version, through a child whose file name Wine's per-application settings give Windows 2000.
std::string run_probe() {
    kt_test::ProcessOptions options;
    options.timeout_ms = 30000;
    kt_test::ProcessResult r = kt_test::run_process("error_context_probe.exe", options);
    std::string output = r.started ? r.out : "cannot start";
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

class AppVersionSetting {
public:
    AppVersionSetting(const char* executable, const char* version) {
        path_ = std::string("Software\\Wine\\AppDefaults\\") + executable;
        HKEY key;
        ok_ = RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
              ERROR_SUCCESS;
        if (!ok_) return;
        ok_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                             static_cast<DWORD>(std::strlen(version) + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    // Removing the key ends the setting, so a loop round leaves nothing behind for the next probe,
    // above all for the last one, which must run without a setting.
    ~AppVersionSetting() { RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_;
};

// Each setting gives the probe a version of its own; what Wine answers without one differs
// between Wine releases, so there only the rule is checked against the version the probe saw.
TEST(ErrorReportingOnTheRealSystem, Windows2000GivesThreeLinksAndOtherVersionsTwo) {
    const struct {
        const char* setting;
        const char* expected;
    } cases[] = {{"win2k", "version=0005 links=3 record=2"}, {"winxp", "version=0105 links=2 record=1"}};
    for (const auto& c : cases) {
        // The child has to be run while this object lives, since its destructor takes the setting
        // away at the end of the round.
        AppVersionSetting setting("error_context_probe.exe", c.setting);
        ASSERT_TRUE(setting.ok());
        EXPECT_EQ(run_probe(), c.expected) << "with Version = " << c.setting;
    }
    const std::string output = run_probe();
    unsigned version = 0;
    int links = 0, record = 0;
    // Follows the probe's printf format. All three fields must parse before the rule is applied,
    // or the zeros above would be compared.
    ASSERT_EQ(std::sscanf(output.c_str(), "version=%X links=%d record=%d", &version, &links, &record), 3) << output;
    const bool windows_2000 = version == 0x0005;
    EXPECT_EQ(links, windows_2000 ? 3 : 2) << "without a setting: " << output;
    EXPECT_EQ(record, windows_2000 ? 2 : 1) << "without a setting: " << output;
}

}  // namespace
