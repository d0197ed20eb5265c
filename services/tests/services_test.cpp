// Tests of the five reference libraries at their interfaces, called with exact registers and stack words.
#include <atomic>

#include "modreg.h"
#include "regstub.h"
#include "sandbox.h"

namespace {

using svc_test::call_regs;
using svc_test::call_std;
using svc_test::proc;
using svc_test::Sandbox;
using svc_test::Short;
using svc_test::word;

// What the libraries hand the host's trace sink, "LIBRARY:line".
std::vector<std::string> g_sink_lines;

}  // namespace

// Exported from the test program, so that a library can find it in its host process. Both texts
// are copied, so the pointers need to hold only during the call.
extern "C" __declspec(dllexport) void __stdcall KtTraceSink(const char* library, const char* line) {
    g_sink_lines.push_back(std::string(library) + ":" + line);
}

namespace {

// ------------------------------------------------------------------ MODREG

TEST(Registry, RegistersByLoadingAndKeepsARecordUntilUnregistered) {
    Sandbox box;
    HMODULE reg = box.load("MODREG.DLL");
    // Only copied, not loaded through the sandbox: the later checks depend on the registry holding
    // the sole reference to this library.
    CopyFileA((std::string(KT_SERVICES_PATH) + "\\DRVCONF.DLL").c_str(), box.path("DRVCONF.DLL").c_str(), FALSE);
    std::string name = box.path("DRVCONF.DLL");
    Short description("Driver parameters provider");
    std::int32_t index = -1;
    // EAX name, EDX 0, ECX 0xFFFE; pushed in order 0, &index, 0, &description.
    std::uint32_t result = call_regs(proc(reg, "RegisterDLLs"), word(name.c_str()), 0, 0xFFFE,
                                     {0, word(&index), 0, word(description.bytes)});
    // Success is a positive number when read as signed; a failed registration gives zero or less.
    ASSERT_GT(static_cast<std::int32_t>(result), 0);
    HMODULE loaded = GetModuleHandleA(name.c_str());
    ASSERT_NE(loaded, nullptr) << "registering loads the library";

    // The index that RegisterDLLs stored is the key to the record. The description in it carries
    // its length in the first byte, with the text after it.
    auto* info = reinterpret_cast<const LibraryInfo*>(call_regs(proc(reg, "GetDLLInfo"), index));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->module, word(loaded));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->description + 1), info->description[0]),
              "Driver parameters provider");
    // Both lookups must give the same address, not merely equal contents.
    EXPECT_EQ(call_regs(proc(reg, "GetDLLInfoByHandle"), word(loaded)), word(info));
    EXPECT_GE(static_cast<std::int32_t>(call_regs(proc(reg, "GetDLLCount"), 0)), index + 1);

    // The answer is a Boolean in the low byte; the upper bits of the register are masked off
    // because they carry no meaning.
    EXPECT_EQ(call_regs(proc(reg, "UnRegisterDLL"), word(loaded)) & 0xFF, 1u);
    // The module handle is gone only when the last reference is, so this also shows that the
    // registry took no extra one.
    EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr) << "unregistering frees the library";
    EXPECT_EQ(call_regs(proc(reg, "GetDLLInfoByHandle"), word(loaded)), 0u);
    EXPECT_EQ(call_std(proc(reg, "GetRecordLayout"), {}), kRecordLayout);
}

TEST(Registry, ReleasesALibraryItDidNotRegister) {
    Sandbox box;
    HMODULE reg = box.load("MODREG.DLL");
    CopyFileA((std::string(KT_SERVICES_PATH) + "\\DRVCONF.DLL").c_str(), box.path("DRVCONF.DLL").c_str(), FALSE);
    std::string name = box.path("DRVCONF.DLL");
    HMODULE plain = LoadLibraryA(name.c_str());  // as a caller loads it while the registry is absent
    ASSERT_NE(plain, nullptr);
    // No record exists for this handle, yet the answer is yes and the one reference from
    // LoadLibraryA is given up. The test must therefore not free it again.
    EXPECT_EQ(call_regs(proc(reg, "UnRegisterDLL"), word(plain)) & 0xFF, 1u);
    EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr) << "the registry freed it";
    // A null handle is answered with no.
    EXPECT_EQ(call_regs(proc(reg, "UnRegisterDLL"), 0) & 0xFF, 0u);
}

TEST(Registry, KeepsATwiceRegisteredLibraryUntilItsSecondUnregistration) {
    Sandbox box;
    HMODULE reg = box.load("MODREG.DLL");
    CopyFileA((std::string(KT_SERVICES_PATH) + "\\KEYSYNTH.DLL").c_str(), box.path("KEYSYNTH.DLL").c_str(), FALSE);
    std::string name = box.path("KEYSYNTH.DLL");
    Short description("x");
    std::int32_t first = -1, second = -1;
    // Both calls pass the same path. The second must give back the first index instead of making a
    // new record.
    call_regs(proc(reg, "RegisterDLLs"), word(name.c_str()), 0, 0xFFFE, {0, word(&first), 0, word(description.bytes)});
    call_regs(proc(reg, "RegisterDLLs"), word(name.c_str()), 0, 0xFFFE, {0, word(&second), 0, word(description.bytes)});
    EXPECT_EQ(first, second);
    HMODULE loaded = GetModuleHandleA(name.c_str());
    // The first call only takes back one of the two registrations, so the module has to stay
    // loaded until the next one.
    call_regs(proc(reg, "UnRegisterDLL"), word(loaded));
    EXPECT_NE(GetModuleHandleA(name.c_str()), nullptr);
    call_regs(proc(reg, "UnRegisterDLL"), word(loaded));
    EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr);
}

TEST(Registry, AnswersNoForALibraryThatDoesNotLoadAndLeavesTheLoadersError) {
    Sandbox box;
    HMODULE reg = box.load("MODREG.DLL");
    std::string name = box.path("NOSUCH.DLL");
    Short description("Keyboard port");
    std::int32_t index = 77;
    // Cleared first, so that the 126 below can come only from the call. It is the system's code
    // for a module that was not found.
    SetLastError(0);
    std::uint32_t result = call_regs(proc(reg, "RegisterDLLs"), word(name.c_str()), 0, 0xFFFE,
                                     {0, word(&index), 0, word(description.bytes)});
    // Read before anything else is called, since another system call could replace the thread's
    // last error.
    EXPECT_EQ(GetLastError(), 126u);
    EXPECT_LE(static_cast<std::int32_t>(result), 0);
    // The 77 is a marker: a failed registration must leave the caller's index as it was.
    EXPECT_EQ(index, 77);
    // One index is far past the end and the other is -1 when read as signed. Both must give null
    // instead of a record.
    EXPECT_EQ(call_regs(proc(reg, "GetDLLInfo"), 5000), 0u);
    EXPECT_EQ(call_regs(proc(reg, "GetDLLInfo"), 0xFFFFFFFFu), 0u);
}

// ------------------------------------------------------------------ FAULTS32

struct Argument {
    // Holds either the number itself or the address of a string's first character, depending on
    // the tag.
    std::uint32_t value;
    // The tests pass 11 with a string's address and 0 with an integer. The unused bytes bring the
    // element to eight, which fixes the stride of the argument array.
    std::uint8_t tag, unused[3];
};

// Builds a string with an eight-byte header before its text: -1, then the length. The callee gets
// the address of the text, not of the block, and can find the length four bytes before it. The
// object must outlive the call, and the text may have at most 291 bytes, as header and final NUL
// share the 300.
struct StringValue {
    explicit StringValue(const std::string& s) {
        std::int32_t header[2] = {-1, static_cast<std::int32_t>(s.size())};
        std::memcpy(block, header, 8);
        std::memcpy(block + 8, s.c_str(), s.size() + 1);
    }
    std::uint32_t value() { return word(block + 8); }
    char block[300];
};

// A copy of the fields the tests look at, so a later error that reuses the library's record does
// not change it.
struct ErrorRecord {
    std::string message;
    std::uint8_t flags;
    std::int32_t code;
};

// Formats one error and reads the result back. The code goes in EAX, the format in EDX, the
// arguments in ECX, and the index of the last argument as the stacked word: 1 for two arguments,
// -1 for none.
ErrorRecord process(HMODULE faults, std::int32_t code, const std::string& format, Argument* args, std::int32_t high) {
    StringValue text(format);
    call_regs(proc(faults, "ProcessFormatError"), static_cast<std::uint32_t>(code), text.value(), word(args),
              {static_cast<std::uint32_t>(high)});
    auto* record = reinterpret_cast<const std::uint8_t*>(call_regs(proc(faults, "GetErrorInfoPtr"), 0));
    std::int32_t error_code;
    // The record is read by offset: the text's length at 0, the text from 1, the flags at 257 and
    // the code at 280. The code's four bytes end at 284, the least size that the first test of
    // this group accepts.
    std::memcpy(&error_code, record + 280, 4);
    return {std::string(reinterpret_cast<const char*>(record + 1), record[0]), record[257], error_code};
}

TEST(ErrorService, FormatsTheErrorIntoItsRecordAndAsksForARaiseByDefault) {
    Sandbox box;
    HMODULE faults = box.load("FAULTS32.DLL");
    EXPECT_GE(call_std(proc(faults, "GetErrorInfoSize"), {}), 284u);
    StringValue name("KEYLINE.DLL");
    // The elements pair up with the format in order: %s takes the string and %d takes 126.
    Argument args[] = {{name.value(), 11, {}}, {126, 0, {}}};
    ErrorRecord r = process(faults, 3601, "Can not load %s, error=%d", args, 1);
    EXPECT_EQ(r.message, "Can not load KEYLINE.DLL, error=126");
    // Bit value 2 in the flags is the request to raise; the other bits are left open here.
    EXPECT_EQ(r.flags & 2, 2);
    EXPECT_EQ(r.code, 3601);
    EXPECT_NE(box.read("FAULTS32.LOG").find("error 3601: Can not load KEYLINE.DLL, error=126"), std::string::npos);
}

TEST(ErrorService, TakesTheRaiseDecisionFromItsSettings) {
    Sandbox box;
    HMODULE faults = box.load("FAULTS32.DLL");
    // Written after the library was loaded and replaced again further down, so the settings have
    // to be read when an error is processed. A plain raise is the default, and raise with a number
    // overrides it for that code. Code 3601 has no line of its own and gets "no".
    box.write("FAULTS32.INI", "raise = no\nraise.42 = yes\nlog = off\nraise.0100 = yes\nRAISE.100 = no\nraise.7 = yes\n");
    EXPECT_EQ(process(faults, 3601, "x", nullptr, -1).flags & 2, 0);
    EXPECT_EQ(process(faults, 42, "x", nullptr, -1).flags & 2, 2);
    EXPECT_EQ(process(faults, 100, "x", nullptr, -1).flags & 2, 0) << "0100 is the code 100; its last line wins";
    EXPECT_EQ(process(faults, 7, "x", nullptr, -1).flags & 2, 2);
    // Only the line for 3601 can turn the raise off now, because without a general line the
    // default is to raise.
    box.write("FAULTS32.INI", "raise.03601 = no\nlog = off\n");
    EXPECT_EQ(process(faults, 3601, "x", nullptr, -1).flags & 2, 0) << "a leading zero still names 3601";
    EXPECT_EQ(box.read("FAULTS32.LOG"), "");
}

// The libraries in a folder deeper than an 8-bit path holds, and in one named
// outside the ANSI code page: each reads its settings and writes its log in
// its own folder, never a file of the same name in the current folder or a
// folder above.
TEST(ErrorService, ReadsItsSettingsAndWritesItsLogInItsOwnFolderWhateverItsPath) {
    // Three names of 100 letters make a path of more than 300 characters, past MAX_PATH (260). The
    // other folder has two Chinese characters for its name.
    const std::vector<std::wstring> folders[] = {
        {std::wstring(100, L'a'), std::wstring(100, L'b'), std::wstring(100, L'c')},
        {L"\u6F22\u5B57"},
    };
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    for (const auto& below : folders) {
        Sandbox box(below);
        SCOPED_TRACE(box.dir());
        // The folders above hold the opposite settings. Reading one of them by mistake would turn
        // both flag checks around instead of passing unnoticed.
        for (const std::string& folder : box.above()) Sandbox::write_file(folder + "FAULTS32.INI", "raise = yes\nraise.42 = no\n");
        // The current folder is one of those above too, so a file opened by its bare name would
        // also reach the wrong settings.
        SetCurrentDirectoryW(kt_service::wide_path(box.above().back()).c_str());
        box.write("FAULTS32.INI", "raise = no\nraise.42 = yes\n");
        HMODULE faults = box.load("FAULTS32.DLL");
        EXPECT_EQ(process(faults, 3601, "x", nullptr, -1).flags & 2, 0);
        EXPECT_EQ(process(faults, 42, "x", nullptr, -1).flags & 2, 2);
        EXPECT_NE(box.read("FAULTS32.LOG").find("error 3601: x"), std::string::npos);
        for (const std::string& folder : box.above()) EXPECT_EQ(Sandbox::read_file(folder + "FAULTS32.LOG"), "") << folder;
        // Must come before the sandbox goes out of scope at the end of this pass, as Windows does
        // not remove a folder that is a process's current one.
        SetCurrentDirectoryA(previous);
    }
}

TEST(ErrorService, ShowsAMissingArgumentAndTakesANullFormatAsEmpty) {
    Sandbox box;
    HMODULE faults = box.load("FAULTS32.DLL");
    // With -1 as the last index there is no argument at all, so each placeholder is shown by its
    // own name and the null array is not read.
    EXPECT_EQ(process(faults, 1, "Can not load %s, error=%d", nullptr, -1).message,
              "Can not load <missing %s>, error=<missing %d>");
    // Called directly, because process() always passes a real string. The stacked word is -1, for
    // no arguments.
    call_regs(proc(faults, "ProcessFormatError"), 5, 0, 0, {0xFFFFFFFFu});
    auto* record = reinterpret_cast<const std::uint8_t*>(call_regs(proc(faults, "GetErrorInfoPtr"), 0));
    // A length byte of zero is an empty message.
    EXPECT_EQ(record[0], 0);
}

TEST(ErrorService, LogsAReport) {
    Sandbox box;
    HMODULE faults = box.load("FAULTS32.DLL");
    Short text("Exception:abc");
    // The text goes in ECX with its length in the first byte, unlike the format of
    // ProcessFormatError, which is a StringValue.
    call_regs(proc(faults, "SendSysErrorInfo"), 0x1234, 0x401000, word(text.bytes));
    EXPECT_NE(box.read("FAULTS32.LOG").find("report: Exception:abc"), std::string::npos);
}

// ------------------------------------------------------------------ DRVCONF

struct Answer {
    // False means that the provider gave no value; ask() then leaves the value empty.
    bool ok;
    std::string value;
};

// Asks the provider for one parameter and checks the limits of its writing on the way. The buffer
// is filled with 0xCC, so the byte just after the value shows an overrun. At 300 bytes it still
// has such a byte after the longest value: 255 characters end at index 255, and the check reads
// index 256.
Answer ask(HMODULE provider, const std::string& driver, std::uint32_t device, std::uint32_t capacity = 255) {
    Short name(driver);
    std::uint8_t buffer[300];
    std::memset(buffer, 0xCC, sizeof buffer);
    std::int32_t aux = 0x5A5A;
    std::uint32_t r = call_std(proc(provider, "GetParamValue"),
                               {word(name.bytes), device, 0xFFFFFFFFu, word(&aux), word(buffer), capacity});
    EXPECT_EQ(aux, 0x5A5A) << "the integer at aux is not written";
    // On a no the buffer is not examined, so nothing is demanded of its contents.
    if ((r & 0xFF) == 0) return {false, ""};
    EXPECT_LE(buffer[0], capacity);
    EXPECT_EQ(buffer[1 + buffer[0]], 0xCC) << "nothing written past the value";
    return {true, std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0])};
}

TEST(Provider, AnswersByDriverNameAndDeviceFromItsSettingsFile) {
    Sandbox box;
    HMODULE provider = box.load("DRVCONF.DLL");
    // An exact device number wins over the star whatever the order of the lines. Names match
    // without regard to case, 0x10 is 16, and a lone CR ends a line as LF and CR LF do. Were 010
    // read as octal, device 8 would get TEN.DLL instead of falling to the star.
    box.write("DRVCONF.INI", "# ports\nk_tolmar.dll * = KEYLINE.DLL\nK_TOLMAR.DLL 2 = OTHERPORT.DLL\n"
                             "k_tolmar.dll 0x10 = HEXPORT.DLL\nother.dll 0 = X.DLL\rk_tolmar.dll 010 = TEN.DLL\r\n");
    struct Case {
        const char* driver;
        std::uint32_t device;
        bool ok;
        const char* value;
    } cases[] = {
        {"k_tolmar.dll", 0, true, "KEYLINE.DLL"},   {"k_tolmar.dll", 2, true, "OTHERPORT.DLL"},
        {"K_Tolmar.DLL", 16, true, "HEXPORT.DLL"},  {"other.dll", 0, true, "X.DLL"},
        {"other.dll", 1, false, ""},                {"", 0, false, ""},
        {"k_tolmar.dll", 10, true, "TEN.DLL"},      {"k_tolmar.dll", 8, true, "KEYLINE.DLL"},  // 010 is ten
    };
    for (const Case& c : cases) {
        Answer a = ask(provider, c.driver, c.device);
        EXPECT_EQ(a.ok, c.ok) << c.driver << " " << c.device;
        EXPECT_EQ(a.value, c.value) << c.driver << " " << c.device;
    }
}

TEST(Provider, NeverWritesMoreThanTheCapacity) {
    Sandbox box;
    HMODULE provider = box.load("DRVCONF.DLL");
    box.write("DRVCONF.INI", "k_tolmar.dll * = KEYLINE.DLL\n");
    // KEYLINE.DLL has 11 characters, so 11 is just enough. At 10 the answer must be no, not a
    // shortened name that would load something else.
    EXPECT_TRUE(ask(provider, "k_tolmar.dll", 0, 11).ok);
    EXPECT_FALSE(ask(provider, "k_tolmar.dll", 0, 10).ok);
    EXPECT_FALSE(ask(provider, "k_tolmar.dll", 0, 0).ok);
    // The capacity is unsigned: all bits set is a very large room, not -1.
    EXPECT_TRUE(ask(provider, "k_tolmar.dll", 0, 0xFFFFFFFFu).ok);
}

TEST(Provider, AnswersNoForAMalformedOrMissingFileAndLogsWhy) {
    Sandbox box;
    HMODULE provider = box.load("DRVCONF.DLL");
    EXPECT_FALSE(ask(provider, "k_tolmar.dll", 0).ok);
    EXPECT_NE(box.read("DRVCONF.LOG").find("no DRVCONF.INI"), std::string::npos);
    // One malformed line makes the whole file unusable. The first text shows it, as its good line
    // would answer the question if lines were taken one by one.
    const char* bad[] = {"k_tolmar.dll * = KEYLINE.DLL\njust words\n", "k_tolmar.dll = KEYLINE.DLL\n",
                         "k_tolmar.dll x1 = KEYLINE.DLL\n", "k_tolmar.dll 0 =\n", "k_tolmar.dll -1 = A\n"};
    for (const char* text : bad) {
        // Emptied for each text, so that a line number found below belongs to this file and not to
        // the one before.
        box.write("DRVCONF.LOG", "");
        box.write("DRVCONF.INI", text);
        EXPECT_FALSE(ask(provider, "k_tolmar.dll", 0).ok) << text;
        EXPECT_NE(box.read("DRVCONF.LOG").find("line "), std::string::npos) << text;
        // Init must give the same verdict as a question, so a caller can learn of a bad file
        // before asking for a parameter.
        EXPECT_EQ(call_std(proc(provider, "Init"), {}) & 0xFF, 0u) << text;
    }
    // 70000 characters cannot be described by a length byte, whose highest value is 255, so no
    // capacity could make this answerable.
    std::string huge = "k_tolmar.dll 0 = " + std::string(70000, 'v') + "\n";
    box.write("DRVCONF.INI", huge);
    EXPECT_FALSE(ask(provider, "k_tolmar.dll", 0).ok);
    // A file refused whole: UTF-16, a NUL, a folder. The log names why, and does not call it missing.
    const std::string whole[] = {std::string("\xFF\xFEk\0_\0", 6), std::string("k_tolmar.dll * = A\0", 19), ""};
    // The empty text stands for the folder. The other two were built with explicit lengths, since
    // their NUL bytes would otherwise end the literals early.
    for (const std::string& text : whole) {
        box.write("DRVCONF.LOG", "");
        // The old file has to go first, because a folder cannot be created under a name in use.
        // The folder case comes last for the same reason: DeleteFileW does not remove folders.
        DeleteFileW(kt_service::wide_path(box.path("DRVCONF.INI")).c_str());
        if (text.empty()) CreateDirectoryW(kt_service::wide_path(box.path("DRVCONF.INI")).c_str(), nullptr);
        else box.write("DRVCONF.INI", text);
        EXPECT_FALSE(ask(provider, "k_tolmar.dll", 0).ok) << text;
        std::string log = box.read("DRVCONF.LOG");
        EXPECT_NE(log.find("DRVCONF.INI cannot be used; answering no parameter"), std::string::npos) << log;
        EXPECT_EQ(log.find("no DRVCONF.INI"), std::string::npos) << log;
    }
    RemoveDirectoryW(kt_service::wide_path(box.path("DRVCONF.INI")).c_str());
}

// ------------------------------------------------------------------ KEYLINE

// The key-event routine: captures EAX and EDX; returns with a plain ret.
std::atomic<int> g_events{0};
// Set by the test once ResetKeyEvent has returned. An event that arrives while it is true counts
// as late.
std::atomic<bool> g_reset_returned{false};
std::atomic<int> g_late_events{0};
// A plain string written on the delivering thread, so a test reads it only after waiting for the
// script or resetting the route.
std::string g_seen;
REGSTUB_PLAIN(CaptureKeyEvent, on_key_event, 0);

// Records one event as "code/value" in hex, for example "4F/0 " for a press of 0x4F. Only the low
// 16 bits of EAX and the low 8 of EDX are taken. The counter goes up last, so a test that sees a
// count also knows that those events were recorded.
extern "C" std::uint32_t on_key_event(std::uint32_t eax, std::uint32_t edx, std::uint32_t, const std::uint32_t*) {
    if (g_reset_returned) ++g_late_events;
    char b[32];
    std::snprintf(b, sizeof b, "%X/%X ", eax & 0xFFFF, edx & 0xFF);
    g_seen += b;
    ++g_events;
    return 0;
}
extern "C" void CaptureKeyEvent();

// Wraps the port library for one test. The routine's counters and text are global and are cleared
// here, so only one Port may be in use at a time. Repeated routes on the same Port add to the same
// text.
struct Port {
    explicit Port(Sandbox& box) : m(box.load("KEYLINE.DLL")) {
        g_events = 0, g_late_events = 0, g_reset_returned = false, g_seen.clear();
    }
    void setup() { call_std(proc(m, "SetupKeyEvent"), {word(reinterpret_cast<void*>(&CaptureKeyEvent))}); }
    // Only the low byte is the answer: true when the script ended within the given milliseconds,
    // with 0 as a mere look at the state.
    bool wait(std::uint32_t ms) { return call_std(proc(m, "WaitScriptDone"), {ms}) & 0xFF; }
    // Takes no arguments, so it is called as a plain function without the check of the stack.
    void reset() { reinterpret_cast<void (*)()>(GetProcAddress(m, "ResetKeyEvent"))(); }
    // Sets the route up, waits for the script's end and resets the route.
    void play() {
        setup();
        EXPECT_TRUE(wait(5000)) << "the script did not end";
        reset();
    }
    // Both entries take a buffer with its size and return the length of the text without its final
    // NUL, so one helper serves them. An empty text means no problems.
    std::string problems(const char* entry = "ReadSetupProblems") {
        char b[2048];
        std::uint32_t n = call_std(proc(m, entry), {word(b), sizeof b});
        EXPECT_EQ(n, std::strlen(b));
        return b;
    }
    HMODULE m;
};

TEST(Port, NamesWhatStandsInTheWayOfItsRouteForTheHostToRead) {
    Sandbox box;
    Port port(box);
    CreateDirectoryW(kt_service::wide_path(box.path("folder.keys")).c_str(), nullptr);
    box.write("a.keys", "1\n");
    box.write("bad.keys", "1\n2 Q9\n");
    // The length is given because the text contains NUL bytes: a little-endian byte-order mark,
    // then "1" and a line end in two bytes each.
    box.write("wide.keys", std::string("\xFF\xFE" "1\0\n\0", 6));
    struct Case {
        const char* settings;
        const char* first;   // the first problem's start ("": none)
        const char* second;  // a second problem's start, after a line end ("": none)
        const char* script;  // what is said of the script, after its path ("": nothing)
    } cases[] = {
        {"script = a.keys\n", "", "", ""},
        {"script = bad.keys\n", "script ", "", "bad.keys line 2: unknown key 'Q9'"},
        {"script = a.keys\nkey_delay = -5\n",
         "KEYLINE.INI line 2: key_delay '-5' is not a whole number from 0 to 10000; the default 40 applies", "", ""},
        {"script = wide.keys\n", "script ", "", "wide.keys is UTF-16 (little-endian) text"},
        {"script = folder.keys\n", "script ", "", "folder.keys cannot be read: a folder, not a file"},
        {"script = none.keys\n", "script ", "", "none.keys cannot be read: error 2 ("},
        {"frobnicate = 1\rscript = bad.keys\r", "KEYLINE.INI line 1: unknown setting 'frobnicate'; ignored", "script ",
         "bad.keys line 2: unknown key 'Q9'"},
    };
    for (const Case& c : cases) {
        box.write("KEYLINE.INI", c.settings);
        // Must give the very text that the route reports after it has run, so a host can check a
        // setup without sending a key.
        std::string checked = port.problems("CheckSetup");  // before any route: what the next one would meet
        port.play();
        std::string problems = port.problems();
        EXPECT_EQ(checked, problems) << c.settings;
        std::size_t end = problems.find('\n');
        // Problems are separated by line ends. Without one, the first substr takes everything and
        // the second problem stays empty.
        std::string first = problems.substr(0, end), second = end == std::string::npos ? "" : problems.substr(end + 1);
        EXPECT_EQ(first.substr(0, std::strlen(c.first)), c.first) << c.settings;
        EXPECT_EQ(second.substr(0, std::strlen(c.second)), c.second) << c.settings;
        // The prefix checks above pass for an empty expectation whatever the text, so these two
        // demand that nothing is there when nothing is expected.
        EXPECT_EQ(problems.empty(), *c.first == '\0') << c.settings << problems;
        EXPECT_EQ(second.empty(), *c.second == '\0') << c.settings << problems;
        EXPECT_NE(problems.find(c.script), std::string::npos) << c.settings << problems;
    }
    // The text has grown over all rows. Only the first and third name a.keys, and each adds one
    // press and one release, so a refused delay does not stop the script.
    EXPECT_EQ(g_seen, "4F/0 4F/1 4F/0 4F/1 ") << "only the good script typed, with its delay's default the second time";
}

TEST(Port, PlaysAScriptWithLoneCrLineEndsToItsEnd) {
    Sandbox box;
    Port port(box);
    // The comment comes first on purpose: if CR did not end a line, it would swallow the script
    // and key_delay settings.
    box.write("KEYLINE.INI", "# lone CR line ends\rscript = cr.keys\rkey_delay = 0\r");
    // In the same way the comment after B would hide C, D and Enter, and the expected text would
    // stop at 30/1.
    box.write("cr.keys", "A B # first\rC D\rEnter\r");
    port.play();
    EXPECT_EQ(g_seen, "1E/0 1E/1 30/0 30/1 2E/0 2E/1 20/0 20/1 1C/0 1C/1 ");
    EXPECT_EQ(port.problems(), "");
}

TEST(Port, PlaysItsScriptAsCodesAndValuesOnItsOwnThread) {
    Sandbox box;
    Port port(box);
    box.write("KEYLINE.INI", "script = a.keys\nkey_delay = 0\n");
    box.write("a.keys", "1 00\n+Shift 0xE035 -Shift\n");
    std::uint8_t shift_keys[32] = {0};
    // One bit per scan code: 0x2A is 42, so byte 5, bit 2. The array is read through its address
    // and has to stay alive until the route is reset.
    shift_keys[0x2A / 8] |= 1 << (0x2A % 8);
    call_regs(proc(port.m, "SetupShiftKeys"), word(shift_keys));  // the set's address in EAX alone
    port.setup();
    ASSERT_TRUE(port.wait(5000));
    // Ordinary keys carry 0 for a press and 1 for a release; members of the shift set carry 2 and
    // 3. 0xE035 stays ordinary because its low byte, 0x35, is not in the set.
    EXPECT_EQ(g_seen, "4F/0 4F/1 5252/0 5252/1 2A/2 E035/0 E035/1 2A/3 ");
    port.reset();
}

TEST(Port, DeliversNothingAfterResetKeyEventReturns) {
    Sandbox box;
    Port port(box);
    box.write("KEYLINE.INI", "script = long.keys\nkey_delay = 1\n");
    std::string keys;
    // 2000 keys make 4000 events. With a delay of 1 ms the script is still running when the reset
    // comes after the first few.
    for (int i = 0; i < 2000; ++i) keys += "1 ";
    box.write("long.keys", keys);
    port.setup();
    while (g_events < 5) Sleep(1);
    port.reset();
    g_reset_returned = true;
    // Taken after the reset has returned, so the count must already be final. The sleep gives a
    // stray delivery time to show itself.
    int at_reset = g_events;
    Sleep(200);
    EXPECT_EQ(g_late_events, 0);
    EXPECT_EQ(g_events, at_reset);
    // Fewer than all 4000 events shows that the reset cut the script short instead of waiting for
    // its end.
    EXPECT_LT(at_reset, 4000);
    EXPECT_TRUE(port.wait(0)) << "a stopped route counts as done";
}

TEST(Port, LogsABadScriptWithItsLineAndSendsNothing) {
    Sandbox box;
    Port port(box);
    box.write("KEYLINE.INI", "script = bad.keys\n");
    box.write("bad.keys", "1\n2 Q9\n");
    port.play();
    EXPECT_EQ(g_events, 0);
    EXPECT_NE(box.read("KEYLINE.LOG").find("bad.keys line 2: unknown key 'Q9'"), std::string::npos);
}

TEST(Port, LogsEveryRefusedSettingAndAMissingSettingsFileEvenWithLogOff) {
    Sandbox box;
    Port port(box);
    // Without settings the script defaults to demo.keys, which is absent too, so both messages are
    // expected from one route.
    port.setup();  // no KEYLINE.INI, no demo.keys
    ASSERT_TRUE(port.wait(5000));
    EXPECT_NE(box.read("KEYLINE.LOG").find("no KEYLINE.INI beside the library: the defaults apply"), std::string::npos);
    EXPECT_NE(box.read("KEYLINE.LOG").find("demo.keys cannot be read"), std::string::npos);

    box.write("KEYLINE.LOG", "");
    box.write("KEYLINE.INI", "\xEF\xBB\xBFlog = off\nkey_delay = -5\nfrobnicate = yes\nscript = a.keys\n");
    box.write("a.keys", "\xEF\xBB\xBF" "1\n");
    port.play();
    // The first route had no script to play, so this holds the keys of the second route alone.
    EXPECT_EQ(g_seen, "4F/0 4F/1 ");
    std::string log = box.read("KEYLINE.LOG");
    EXPECT_NE(log.find("KEYLINE.INI line 2: key_delay '-5' is not a whole number from 0 to 10000; the default 40 applies"),
              std::string::npos) << log;
    EXPECT_NE(log.find("KEYLINE.INI line 3: unknown setting 'frobnicate'; ignored"), std::string::npos) << log;
    EXPECT_EQ(log.find("line 1"), std::string::npos) << "a byte-order mark is no problem:\n" << log;
}

TEST(Port, TracesKeyDataOnlyWhenItsSettingsSaySo) {
    Sandbox box;
    Port port(box);
    box.write("a.keys", "7 8 9\n");
    box.write("KEYLINE.INI", "script = a.keys\nkey_delay = 0\n");
    port.setup();
    ASSERT_TRUE(port.wait(5000));
    // A full run without tracing leaves the log empty, which also means that the good settings
    // caused no message.
    EXPECT_EQ(box.read("KEYLINE.LOG"), "");
    box.write("KEYLINE.INI", "script = a.keys\nkey_delay = 0\ntrace = log\n");
    port.play();
    // 0x49 is the 9, the last key of the script, so the trace must reach its end.
    EXPECT_NE(box.read("KEYLINE.LOG").find("code 0x0049"), std::string::npos);
}

// ------------------------------------------------------------------ KEYSYNTH

struct Generator {
    explicit Generator(Sandbox& box) : m(box.load("KEYSYNTH.DLL")) {}
    // Opens a session and gives it the keys that the tests use. Each pair is a scan code and the
    // key number it stands for; SetVirtualCode and the trace use the key number, KeyEvent the scan
    // code.
    std::uint32_t open(std::uint32_t mode = 0) {
        std::uint32_t h = call_std(proc(m, "Open"), {mode});
        // The keyboard's keys, as the driver registers them.
        const std::uint32_t keys[][2] = {{0x1E, 0x0000}, {0x30, 0x0001}, {0x4F, 0x0600}, {0x50, 0x0601},
                                         {0x1C, 0x0603}, {0x52, 0x0700}, {0x5252, 0x0701}, {0x53, 0x0703},
                                         {0x0E, 0x0503}, {0x01, 0x0403}, {0xE035, 0x0303}};
        for (auto& k : keys) call_std(proc(m, "AddKey"), {h, k[0], k[1]});
        return h;
    }
    // The value is 0 for a press and 1 for a release, or 2 and 3 for a shift key.
    void key(std::uint32_t h, std::uint32_t code, std::uint32_t value) { call_std(proc(m, "KeyEvent"), {h, code, value}); }
    void tap(std::uint32_t h, std::uint32_t code) { key(h, code, 0), key(h, code, 1); }
    // Reading does not use the text up: each call gives everything typed so far, so later
    // expectations contain the earlier ones.
    std::string output() {
        char b[1024];
        call_std(proc(m, "ReadOutput"), {word(b), sizeof b});
        return b;
    }
    HMODULE m;
};

TEST(Generator, KeepsTheLastMebibyteOfOutputDroppingAndCountingTheOldestWholeLines) {
    Sandbox box;
    Generator g(box);
    std::uint32_t h = g.open();
    // The arguments after the key number are the code with Shift, the repeat count, a zero, and
    // the code without Shift.
    call_std(proc(g.m, "SetVirtualCode"), {h, 0x0000, 0, 255, 0, 0x20000000 | 'a'});  // A types 255 a's
    // The text expected for line i: four presses of 255 letters, then the number. For 5 the digits
    // are 2, then 1 put in front, giving "12". Numbering keeps the lines distinct, so a missing or
    // shifted line shows up in the comparison.
    auto line_text = [](int i) {
        std::string digits;
        for (int n = i; n > 0; n /= 3) digits.insert(digits.begin(), static_cast<char>('0' + n % 3));
        return std::string(1020, 'a') + digits;  // its number in base 3: keys 0, 1, 2
    };
    const int lines = 1200;  // about 1.2 MiB
    for (int i = 1; i <= lines; ++i) {
        for (int k = 0; k < 4; ++k) g.tap(h, 0x1E);
        // The digits start at offset 1020, after the letters. They are typed with the keys of 0, 1
        // and 2, which is why the number is in base 3.
        for (char c : line_text(i).substr(1020)) g.tap(h, c == '0' ? 0x52 : c == '1' ? 0x4F : 0x50);
        g.tap(h, 0x1C);
    }
    // With no buffer the call only returns the size of the text, without the final NUL; hence the
    // extra byte in the second call.
    std::uint32_t size = call_std(proc(g.m, "ReadOutput"), {0, 0});
    EXPECT_LE(size, 1u << 20);
    std::vector<char> text(size + 1);
    call_std(proc(g.m, "ReadOutput"), {word(text.data()), size + 1});
    std::uint32_t dropped = call_std(proc(g.m, "ReadOutputDropped"), {});
    // 1200 lines of over 1020 characters exceed 1,048,576 bytes, so some must have been dropped,
    // but never all.
    ASSERT_GT(dropped, 0u);
    ASSERT_LT(dropped, static_cast<std::uint32_t>(lines));
    // What is kept is every line after the dropped ones, whole and in order.
    std::string expected;
    // Lines are numbered from 1, so the first one kept is the dropped count plus one. A partly cut
    // line or a wrong count would break the equality.
    for (int i = static_cast<int>(dropped) + 1; i <= lines; ++i) expected += line_text(i) + "\n";
    EXPECT_EQ(std::string(text.data(), size), expected);
}

TEST(Generator, HandsOutHandlesThatAreNeverZeroInTheLowByte) {
    Sandbox box;
    Generator g(box);
    // More than the 256 values of a byte, so handles counted up by one would pass a zero low byte.
    // Each is closed again before the next is opened.
    for (int i = 0; i < 300; ++i) {
        std::uint32_t h = g.open();
        EXPECT_NE(h & 0xFF, 0u);
        call_std(proc(g.m, "Close"), {h});
    }
}

TEST(Generator, TypesAPriceWithTheDoubleZeroAndDecimalPointKeys) {
    Sandbox box;
    Generator g(box);
    std::uint32_t h = g.open();
    // The repeat count is 0 here, and the key still types its character once.
    call_std(proc(g.m, "SetVirtualCode"), {h, 0x0700, 0, 0, 0, 0x60000030});
    // Upper bits of the code and value slots are garbage: only the low 16 and 8 bits count.
    for (std::uint32_t code : {0x4F, 0x50, 0x53, 0x5252}) g.key(h, 0xABCD0000 | code, 0xFFFFFF00), g.key(h, code, 0x01);
    g.tap(h, 0x1C);
    // The one press of 0x5252 gives both zeros, and Enter ends the line.
    EXPECT_EQ(g.output(), "12.00\n");
}

TEST(Generator, AppliesShiftBackspaceEscAndProgrammedCodes) {
    Sandbox box;
    Generator g(box);
    std::uint32_t h = g.open();
    // Value 2 holds Shift for the keys that follow until value 3 lets it go, so A becomes a
    // capital and the next key does not.
    g.key(h, 0x2A, 2);
    g.tap(h, 0x1E);
    g.key(h, 0x2A, 3);
    g.tap(h, 0x30);            // "Ab"
    g.tap(h, 0x0E);            // backspace: "A"
    g.tap(h, 0x1C);            // "A\n"
    g.tap(h, 0x4F), g.tap(h, 0x01);  // typed and cleared by Esc
    // KeyId 0x0001 programmed: '#' three times, '$' with Shift; the zero key fixed to '0' ignores Shift.
    call_std(proc(g.m, "SetVirtualCode"), {h, 0x0001, 0x20000000 | '$', 3, 0, 0x20000000 | '#'});
    // A fixed zero key has to keep typing 0 although an X is given for Shift; the 00 typed below
    // while Shift is held shows it.
    call_std(proc(g.m, "SetVirtualCode"), {h, 0x0700, 0x20000000 | 'X', 0, 0, 0x60000030});
    g.tap(h, 0x30);
    g.key(h, 0x2A, 2), g.tap(h, 0x30), g.tap(h, 0x5252), g.key(h, 0x2A, 3);
    g.tap(h, 0xE035), g.tap(h, 0x99);  // '/', and a code that is not a key: nothing
    EXPECT_EQ(g.output(), "A\n###$$$00/");
}

TEST(Generator, ReleasesHeldKeysWhenTheModeChangesOrTheSessionCloses) {
    Sandbox box;
    Generator g(box);
    box.write("KEYSYNTH.INI", "trace = log\n");
    std::uint32_t h = g.open();
    g.key(h, 0x2A, 2);                         // Shift held
    // The mode is 0 already, so setting it again must release held keys too. The small "a" that
    // follows proves that Shift is up.
    call_std(proc(g.m, "SetMode"), {h, 0});    // releases it
    g.tap(h, 0x1E);
    EXPECT_EQ(g.output(), "a");
    call_std(proc(g.m, "SetMode"), {h, 2});    // locked: nothing typed
    g.tap(h, 0x1E);
    call_std(proc(g.m, "SetMode"), {h, 1});    // capitals
    g.tap(h, 0x1E);
    // The key pressed in mode 2 left no trace, so a locked key is dropped and not kept for later.
    EXPECT_EQ(g.output(), "aA");
    // Pressed without a release. The character is typed on the press, so the 1 is in the output
    // although the release comes only from Close.
    g.key(h, 0x4F, 0);                         // held at close
    call_std(proc(g.m, "Close"), {h});
    EXPECT_NE(box.read("KEYSYNTH.LOG").find("release 0x004F (close)"), std::string::npos);
    EXPECT_NE(box.read("KEYSYNTH.LOG").find("release 0x002A (mode change)"), std::string::npos);
    g.tap(h, 0x4F);                            // a closed session types nothing
    EXPECT_EQ(g.output(), "aA1\n") << "closing ends the unfinished line";
}

TEST(Generator, KeepsEachSessionsTextWholeWithSeveralSessions) {
    Sandbox box;
    Generator g(box);
    std::uint32_t a = g.open(), b = g.open();
    g.tap(a, 0x4F), g.tap(a, 0x50);  // a: "12"
    g.tap(b, 0x1E);                  // b: "a"
    g.tap(a, 0x0E);                  // a: "1"
    g.tap(b, 0x30), g.tap(b, 0x1C);  // b ends "ab"
    g.tap(a, 0x01), g.tap(a, 0x53);  // a: Esc, "."
    // Finished lines come first, then the unfinished text of the open sessions. Session a typed
    // 12, took back the 2, cleared the rest with Esc and typed the point.
    EXPECT_EQ(g.output(), "ab\n.");
    g.tap(b, 0x4F);                  // b: "1", unfinished too
    // Unfinished texts of two sessions are shown on separate lines, so the line end after the
    // point is only a separator here.
    EXPECT_EQ(g.output(), "ab\n.\n1");
    call_std(proc(g.m, "Close"), {a});
    // Closing a ends its line for good, so the separator has become a real line end and the text
    // looks the same.
    EXPECT_EQ(g.output(), "ab\n.\n1");
    g.tap(b, 0x1C);
    EXPECT_EQ(g.output(), "ab\n.\n1\n");
}

TEST(Generator, HandsConsoleLinesWholeToTheHostsTraceSink) {
    Sandbox box;
    Generator g(box);
    box.write("KEYSYNTH.INI", "output = console\ntrace = console\n");
    // The list is global and may hold lines from an earlier test.
    g_sink_lines.clear();
    std::uint32_t h = g.open();
    g.tap(h, 0x4F), g.tap(h, 0x1C);
    call_std(proc(g.m, "Close"), {h});
    std::string all;
    for (const std::string& line : g_sink_lines) all += line + "|";
    // The sink adds the colon itself, so the two spaces after it belong to the line the library
    // handed over.
    EXPECT_NE(all.find("KEYSYNTH:  typed: 1|"), std::string::npos) << all;
    // The trace names the key number 0x0600, which open() registered for scan code 0x4F.
    EXPECT_NE(all.find("KEYSYNTH:  generator key 0x0600 -> 1|"), std::string::npos) << all;
    // Each line arrives without its line end, so the host decides how to separate them.
    EXPECT_EQ(all.find('\n'), std::string::npos) << all;
}

TEST(Generator, LogsNoKeyDataWithoutTracing) {
    Sandbox box;
    Generator g(box);
    box.write("KEYSYNTH.INI", "output = none\n");
    std::uint32_t h = g.open();
    g.tap(h, 0x4F);
    // Closing ends the unfinished "1", the moment when a typed line might reach the log; it must
    // stay empty.
    call_std(proc(g.m, "Close"), {h});
    EXPECT_EQ(box.read("KEYSYNTH.LOG"), "");
}

}  // namespace
