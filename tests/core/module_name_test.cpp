// The module name: the file name part of a path, the driver's own name through the platform seam, the module record walk.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/module_name.h"
#include "probes.h"

namespace {

TEST(FileNamePart, IsWhatFollowsTheLastBackslashAndOnlyABackslashSeparates) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\drivers\\k_tolmar.dll", "k_tolmar.dll"},
        {"Z:\\work\\main\\build\\src\\k_tolmar.dll", "k_tolmar.dll"},
        {"k_tolmar.dll", "k_tolmar.dll"},
        {"C:/drivers/k_tolmar.dll", "C:/drivers/k_tolmar.dll"},
        {"C:k_tolmar.dll", "C:k_tolmar.dll"},
        {"\\k_tolmar.dll", "k_tolmar.dll"},
        {"C:\\drivers\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kt::file_name_part(c.path), c.name) << c.path;
}

TEST(ModuleSelfName, OnTheRealSystemIsTheFileOfTheModuleHoldingTheCode) {
    // The core library is linked into this test program, so its code lies in the executable.
    EXPECT_EQ(kt::module_self_name().view(), "core_tests.exe");
}

// A scripted platform: what each seam call answers, and what it was asked.
struct FakeOs {
    std::uint32_t version = 0x1DB10106;
    std::uintptr_t base = 0x10000000;
    std::uintptr_t host_records = 0;  // what GetModuleHandleA answers
    std::string host_path = "C:\\host\\kbdhost.exe";
    std::string module_path = "C:\\drivers\\k_tolmar.dll";
    bool file_name_fails = false;

    std::vector<const void*> queried_addresses;
    std::vector<std::uintptr_t> named_modules;
    std::vector<std::uint32_t> name_sizes;
    std::vector<std::string> handle_requests;
};
FakeOs g_os;

// Behaves as the system does: fills at most `size` characters, with a NUL
// only when it fits, and answers the number of characters written.
std::uint32_t fake_module_file_name(std::uintptr_t module, char* buffer, std::uint32_t size) {
    g_os.named_modules.push_back(module);
    g_os.name_sizes.push_back(size);
    if (g_os.file_name_fails) return 0;
    const std::string& path = module == 0 ? g_os.host_path : g_os.module_path;
    std::memset(buffer, '#', size);  // no terminator of its own where the path fills the buffer
    std::uint32_t n = path.size() < size ? static_cast<std::uint32_t>(path.size()) : size;
    std::memcpy(buffer, path.data(), n);
    if (n < size) buffer[n] = '\0';
    return n;
}

class FakePlatform : public ::testing::Test {
protected:
    void SetUp() override {
        g_os = FakeOs();
        kt::Platform& os = kt::platform();
        os.get_version = [] { return g_os.version; };
        os.committed_allocation_base = [](const void* address) {
            g_os.queried_addresses.push_back(address);
            return g_os.base;
        };
        os.module_file_name = &fake_module_file_name;
        os.module_handle = [](const char* file_name) {
            g_os.handle_requests.push_back(file_name);
            return g_os.host_records;
        };
    }
    kt_test::PlatformGuard guard_;
};

using ModuleSelfNameOnTheSeam = FakePlatform;

TEST_F(ModuleSelfNameOnTheSeam, AsksForTheBaseOfItsOwnCodeAndTakesTheWholePathWhateverItsLength) {
    const std::string deep = "C:\\" + std::string(243, 'd') + "\\k_tolmar.dll";  // 259 characters
    const std::string deeper = "C:\\" + std::string(600, 'd') + "\\k_tolmar.dll";
    const std::string long_name = "C:\\x\\" + std::string(300, 'n');
    const struct {
        const char* what;
        std::uintptr_t base;
        std::string module_path;
        bool fails;
        std::uintptr_t named_module;
        std::string self_name;
        std::vector<std::uint32_t> sizes;  // the buffer grows until the path fits
    } cases[] = {
        {"a plain path", 0x10000000, "C:\\drivers\\k_tolmar.dll", false, 0x10000000, "k_tolmar.dll", {255}},
        {"a path of 255 characters", 0x10000000, "C:\\" + std::string(239, 'd') + "\\k_tolmar.dll", false,
         0x10000000, "k_tolmar.dll", {255, 510}},
        {"a path of 259 characters", 0x10000000, deep, false, 0x10000000, "k_tolmar.dll", {255, 510}},
        {"a path of 616 characters", 0x10000000, deeper, false, 0x10000000, "k_tolmar.dll", {255, 510, 1020}},
        {"a name longer than 255 characters, cut", 0x10000000, long_name, false, 0x10000000, std::string(255, 'n'),
         {255, 510}},
        {"a failing file-name call", 0x10000000, "", true, 0x10000000, "", {255}},
        {"an uncommitted region", 0, "", false, 0, "kbdhost.exe", {255}},
    };
    for (const auto& c : cases) {
        SetUp();
        g_os.base = c.base;
        g_os.module_path = c.module_path;
        g_os.file_name_fails = c.fails;
        EXPECT_EQ(kt::module_self_name().view(), c.self_name) << c.what;
        EXPECT_EQ(g_os.queried_addresses, (std::vector<const void*>{reinterpret_cast<const void*>(&kt::resolve_module_handle)}))
            << c.what;
        EXPECT_EQ(g_os.named_modules, std::vector<std::uintptr_t>(c.sizes.size(), c.named_module)) << c.what;
        EXPECT_EQ(g_os.name_sizes, c.sizes) << c.what;
        EXPECT_TRUE(g_os.handle_requests.empty()) << "no record walk from version 4 on: " << c.what;
    }
}

using ResolveModuleHandle = FakePlatform;

TEST_F(ResolveModuleHandle, FromVersionFourTheBaseIsTheHandleWithoutAnyOtherCall) {
    for (std::uint32_t version : {0x00000004u, 0x00000005u, 0x00000105u, 0x1DB10106u, 0x0000000Au, 0x00000304u}) {
        SetUp();
        g_os.version = version;
        EXPECT_EQ(kt::resolve_module_handle(0x12340000), 0x12340000u) << std::hex << version;
        EXPECT_EQ(kt::resolve_module_handle(0), 0u);
        EXPECT_TRUE(g_os.handle_requests.empty());
        EXPECT_TRUE(g_os.named_modules.empty());
    }
}

// Synthetic module records: the walk reads the base at 136, the host chain's
// link at 140 and the instance chain's link at 144.
struct alignas(4) ModuleRecord {
    std::uint8_t bytes[148] = {};
    void set(std::size_t offset, std::uintptr_t value) {
        std::uint32_t word = static_cast<std::uint32_t>(value);
        std::memcpy(bytes + offset, &word, sizeof word);
    }
    void base(std::uintptr_t value) { set(136, value); }
    void next_host(const ModuleRecord* r) { set(140, reinterpret_cast<std::uintptr_t>(r)); }
    void next_own(const ModuleRecord* r) { set(144, reinterpret_cast<std::uintptr_t>(r)); }
    std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(this); }
};

TEST_F(ResolveModuleHandle, BelowVersionFourTheHandleIsTheRecordOfTheBaseInEitherChain) {
    constexpr std::uintptr_t kBase = 0x00400000;
    // host chain:     H1 -140-> H2 -140-> H3        (each also links to the decoy at 144)
    // instance chain: I  -144-> O1 -144-> O2 -144-> O3  (each also links to the decoy at 140)
    // The decoy and the instance record itself carry the base but are never the answer.
    ModuleRecord h1, h2, h3, instance, o1, o2, o3, decoy;
    for (ModuleRecord* r : {&h1, &h2, &h3, &instance, &o1, &o2, &o3}) {
        r->base(0x7000);
        r->next_host(&decoy);
        r->next_own(&decoy);
    }
    decoy.base(kBase);
    decoy.next_host(nullptr);
    decoy.next_own(nullptr);
    instance.base(kBase);
    h1.next_host(&h2), h2.next_host(&h3), h3.next_host(nullptr);
    instance.next_own(&o1), o1.next_own(&o2), o2.next_own(&o3), o3.next_own(nullptr);

    const struct {
        const char* what;
        ModuleRecord* with_base;  // the record given the base; null for none
        bool host_chain;          // GetModuleHandleA answers H1, otherwise 0
        std::uintptr_t handle;
    } cases[] = {
        {"first in the host chain", &h1, true, h1.address()},
        {"last in the host chain", &h3, true, h3.address()},
        {"in the instance chain", &o2, true, o2.address()},
        {"last in the instance chain", &o3, true, o3.address()},
        {"instance chain, no host records", &o1, false, o1.address()},
        {"nowhere", nullptr, true, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        for (ModuleRecord* r : {&h1, &h2, &h3, &o1, &o2, &o3}) r->base(r == c.with_base ? kBase : 0x7000);
        g_os.version = 0x00000A03;  // 3.10
        g_os.host_records = c.host_chain ? h1.address() : 0;
        g_os.host_path = "C:\\WINDOWS\\HOST.EXE";
        kt::platform().instance = instance.address();
        EXPECT_EQ(kt::resolve_module_handle(kBase), c.handle) << c.what;
        EXPECT_EQ(g_os.named_modules, (std::vector<std::uintptr_t>{0})) << c.what;
        EXPECT_EQ(g_os.name_sizes, (std::vector<std::uint32_t>{256})) << c.what;
        EXPECT_EQ(g_os.handle_requests, (std::vector<std::string>{"C:\\WINDOWS\\HOST.EXE"})) << c.what;
    }
}

// Leaves non-zero bytes in the stack below the caller, where the callee's buffers will lie.
[[gnu::noinline]] void dirty_stack() {
    [[maybe_unused]] volatile char junk[4096];
    for (int i = 0; i < 4096; ++i) junk[i] = 'q';
}

TEST_F(ResolveModuleHandle, AHostPathFillingTheBufferIsTerminatedAfterWhatWasReturned) {
    g_os.version = 3;
    g_os.host_path = std::string(300, 'p');
    kt::platform().instance = 0;
    dirty_stack();
    EXPECT_EQ(kt::resolve_module_handle(0x00400000), 0u);
    EXPECT_EQ(g_os.handle_requests, (std::vector<std::string>{std::string(256, 'p')}));
}

TEST_F(ModuleSelfNameOnTheSeam, BelowVersionFourTheNameIsAskedForTheRecordFound) {
    ModuleRecord own;
    own.base(0x00400000);
    g_os.version = 3;
    g_os.base = 0x00400000;
    g_os.host_records = own.address();
    g_os.module_path = "C:\\WINDOWS\\SYSTEM\\K_TOLMAR.DLL";
    EXPECT_EQ(kt::module_self_name().view(), "K_TOLMAR.DLL");
    EXPECT_EQ(g_os.named_modules, (std::vector<std::uintptr_t>{0, own.address()}));
}

}  // namespace
