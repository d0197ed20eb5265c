// The key-matrix exports, through the built library as a host loads it.
#include <array>
#include <cstdio>
#include <utility>

#include "child.h"
#include "model_fixture.h"

namespace {

using kt_test::Driver;

// These tests call the driver's exports on the built library and compare what comes back with
// fixed expectations. GetKeys is given record_key as its callback, which appends each report to
// g_key_calls, and the list is then matched against kExpectedKeys entry by entry. That list is
// shared by the whole program, so it has to be emptied before each call that is checked. Calls
// through fake_call_stdcall also report the stack shift, which shows whether an export removes its
// own arguments. The relocation test needs a process of its own, so a child prints the keys as
// text and the parent compares the lines.
struct KeyCall {
    std::int32_t user_data, key_id, x, y, width, height;
    bool operator==(const KeyCall& o) const {
        return user_data == o.user_data && key_id == o.key_id && x == o.x && y == o.y && width == o.width &&
               height == o.height;
    }
};
// A global, because the callback is a plain function pointer and its one context word, user_data,
// is itself a value under test.
std::vector<KeyCall> g_key_calls;

// The convention matters: GetKeys receives this address as a bare 32-bit word, so no compiler
// check would catch a mismatch, and a stdcall callback must remove its six arguments itself.
void __attribute__((stdcall)) record_key(std::int32_t user_data, std::int32_t key_id, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height) {
    g_key_calls.push_back({user_data, key_id, x, y, width, height});
}

// What GetKeys reports for this keyboard: KeyId, X, Y, W, H in table order.
const std::array<std::array<std::int32_t, 5>, 31> kExpectedKeys = {{
    {0x000, 0, 0, 135, 135},     {0x001, 135, 0, 135, 135},   {0x002, 270, 0, 135, 135},
    {0x003, 405, 0, 135, 135},   {0x100, 0, 135, 135, 135},   {0x101, 135, 135, 135, 135},
    {0x102, 270, 135, 135, 135}, {0x103, 405, 135, 135, 135}, {0x200, 0, 270, 135, 135},
    {0x201, 135, 270, 135, 135}, {0x202, 270, 270, 135, 135}, {0x203, 405, 270, 135, 135},
    {0x300, 0, 405, 135, 135},   {0x301, 135, 405, 135, 135}, {0x302, 270, 405, 135, 135},
    {0x303, 405, 405, 135, 135}, {0x400, 0, 540, 135, 135},   {0x401, 135, 540, 135, 135},
    {0x402, 270, 540, 135, 135}, {0x403, 405, 540, 135, 135}, {0x500, 0, 675, 135, 135},
    {0x501, 135, 675, 135, 135}, {0x502, 270, 675, 135, 135}, {0x503, 405, 675, 135, 135},
    {0x600, 0, 810, 135, 135},   {0x601, 135, 810, 135, 135}, {0x602, 270, 810, 135, 135},
    {0x603, 405, 810, 135, 270}, {0x700, 0, 945, 135, 135},   {0x701, 135, 945, 135, 135},
    {0x703, 270, 945, 135, 135},
}};

class KeyMatrixExports : public ::testing::Test {
protected:
    void SetUp() override {
        fake_reset();
        g_key_calls.clear();
        ASSERT_NE(driver.module, nullptr);
    }
    Driver driver;
};

// The exports every model has, whatever its table.
class EveryModelExports : public ::testing::TestWithParam<kt_test::ExpectedModel> {
protected:
    void SetUp() override {
        fake_reset();
        ASSERT_NE(driver.module, nullptr);
    }
    // The parameter is already set when gtest constructs the fixture, so a member initialiser may
    // use GetParam.
    Driver driver{kt_test::model_path(GetParam())};
};

TEST_P(EveryModelExports, ExportsAreFoundByOrdinalAndByNameAtTheSameAddress) {
    // The order is the ordinal contract: ordinal 3 is checked against names[2], InitDevice.
    const char* names[] = {"SetMode", "SetVirtualCode", "InitDevice", "Init", "CanMakeALT", "FixedZeros", "GetKeys"};
    for (int ordinal = 1; ordinal <= 7; ++ordinal) {
        FARPROC by_name = driver.by_name(names[ordinal - 1]);
        EXPECT_NE(by_name, nullptr) << names[ordinal - 1];
        EXPECT_EQ(driver.by_ordinal(ordinal), by_name) << names[ordinal - 1];
    }
    EXPECT_EQ(driver.by_name("GetKeys@8"), nullptr) << "no decorated second export";
    EXPECT_EQ(driver.by_ordinal(8), nullptr);
}

// The header's binder, as every host here uses it: each member holds its own export.
TEST_F(KeyMatrixExports, TheHeadersBinderPutsEveryExportInItsOwnMember) {
    const std::pair<const char*, KTOLMAR_PROC> members[] = {
        {"SetMode", reinterpret_cast<KTOLMAR_PROC>(driver.SetMode)},
        {"SetVirtualCode", reinterpret_cast<KTOLMAR_PROC>(driver.SetVirtualCode)},
        {"InitDevice", reinterpret_cast<KTOLMAR_PROC>(driver.InitDevice)},
        {"Init", reinterpret_cast<KTOLMAR_PROC>(driver.Init)},
        {"CanMakeALT", reinterpret_cast<KTOLMAR_PROC>(driver.CanMakeALT)},
        {"FixedZeros", reinterpret_cast<KTOLMAR_PROC>(driver.FixedZeros)},
        {"GetKeys", reinterpret_cast<KTOLMAR_PROC>(driver.GetKeys)},
    };
    for (const auto& member : members) {
        // Checked apart from the comparison below, since two null pointers would compare equal.
        EXPECT_NE(member.second, nullptr) << member.first;
        EXPECT_EQ(member.second, reinterpret_cast<KTOLMAR_PROC>(driver.by_name(member.first))) << member.first;
    }
}

// A module that is not the driver binds nothing: the key generator double
// exports SetVirtualCode and SetMode by name, at other ordinals than the
// driver's (its ordinals 1 and 2 are Open and AddKey).
TEST(HostBinder, BindsNothingFromAModuleThatIsNotTheDriver) {
    HMODULE generator = LoadLibraryA(KT_FAKES_PATH "/KEYSYNTH/full/KEYSYNTH.DLL");
    ASSERT_NE(generator, nullptr) << GetLastError();
    // Both lookups must succeed here, by name and by ordinal; otherwise the empty binding below
    // could come from exports that are simply absent.
    ASSERT_NE(GetProcAddress(generator, "SetMode"), nullptr);
    ASSERT_NE(GetProcAddress(generator, reinterpret_cast<LPCSTR>(KTOLMAR_ORD_SET_MODE)), nullptr);
    // Left uninitialised, so the null members checked below must have been written by the binder
    // although it binds nothing.
    KTOLMAR_ENTRIES entries;
    EXPECT_EQ(KTOLMAR_BIND_ENTRIES(&entries, generator, GetProcAddress), 0);
    EXPECT_EQ(entries.SetMode, nullptr);
    EXPECT_EQ(entries.SetVirtualCode, nullptr);
    EXPECT_EQ(entries.Init, nullptr);
    FreeLibrary(generator);
}

// A null module would make GetProcAddress search the executable: nothing is looked up.
TEST(HostBinder, LooksNothingUpInANullModule) {
    int lookups = 0;
    auto lookup = [&lookups](HMODULE module, const char* name) {
        ++lookups;
        return GetProcAddress(module, name);
    };
    KTOLMAR_ENTRIES entries;
    HMODULE none = nullptr;
    EXPECT_EQ(KTOLMAR_BIND_ENTRIES(&entries, none, lookup), 0);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(entries.GetKeys, nullptr);
    EXPECT_EQ(entries.SetMode, nullptr);
}

TEST_F(KeyMatrixExports, GetKeysReportsEveryKeyInTableOrderWithItsRectangle) {
    // The user data has its top bit set, so it must come back bit for bit as a negative number,
    // -1056969150.
    std::uint32_t args[2] = {reinterpret_cast<std::uintptr_t>(&record_key), 0xC0FFEE42u};
    for (int round = 0; round < 2; ++round) {  // a second call reports the same sequence
        g_key_calls.clear();
        // Starts at a value that fails the check, so a shift that was never stored cannot pass as
        // 0.
        std::int32_t esp_shift = -1;
        fake_call_stdcall(reinterpret_cast<const void*>(driver.GetKeys), args, 2, &esp_shift);
        EXPECT_EQ(esp_shift, 0) << "GetKeys removes its two arguments";
        // Fatal on a mismatch, because the loop below indexes the list. High bytes 0 to 7 with low
        // bytes 0 to 3 would give 32 ids; 0x702 is absent, which leaves 31.
        ASSERT_EQ(g_key_calls.size(), 31u);
        for (std::size_t i = 0; i < 31; ++i) {
            // Positions cannot be computed from the id alone: 0x703 lies at X 270, not 405, and
            // 0x603 is 270 high, reaching from Y 810 to 1080.
            const auto& k = kExpectedKeys[i];
            EXPECT_EQ(g_key_calls[i], (KeyCall{static_cast<std::int32_t>(0xC0FFEE42u), k[0], k[1], k[2], k[3], k[4]}))
                << "key #" << i + 1;
        }
    }
    EXPECT_EQ(kt_test::loaded_siblings(), "") << "GetKeys loads no other library";
    EXPECT_EQ(fake_log_size(), 0);
}

TEST_F(KeyMatrixExports, FixedZerosWritesBothKeysOnEveryCall) {
    for (int round = 0; round < 3; ++round) {
        // Fresh filler values in each round, so results left from the round before cannot satisfy
        // the checks.
        std::int32_t ids[2] = {0x5555, 0x6666};
        std::uint32_t args[2] = {reinterpret_cast<std::uintptr_t>(&ids[0]), reinterpret_cast<std::uintptr_t>(&ids[1])};
        std::int32_t esp_shift = -1;
        std::uint32_t result = fake_call_stdcall(reinterpret_cast<const void*>(driver.FixedZeros), args, 2, &esp_shift);
        EXPECT_EQ(esp_shift, 0);
        // Only the low byte counts as the result; the upper 24 bits may hold anything.
        EXPECT_EQ(result & 0xFF, 1u);
        EXPECT_EQ(ids[0], 0x0700);
        EXPECT_EQ(ids[1], 0x0701);
    }
}

TEST_P(EveryModelExports, CanMakeAltIsTrueAndTakesNoArguments) {
    std::int32_t esp_shift = -1;
    std::uint32_t result = fake_call_stdcall(reinterpret_cast<const void*>(driver.CanMakeALT), nullptr, 0, &esp_shift);
    EXPECT_EQ(esp_shift, 0);
    EXPECT_EQ(result & 0xFF, 1u);
}

// Takes the memory at the driver's preferred image base (from its file's headers), so that the
// loader must place it elsewhere; then says where it went and prints what GetKeys reports.
void KTOLMAR_API print_key(int32_t, KTOLMAR_KEYID key_id, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::printf("key %d %d %d %d %d\n", static_cast<int>(key_id), static_cast<int>(x), static_cast<int>(y),
                static_cast<int>(width), static_cast<int>(height));
}

// The path is argv[0] here, not a program name. Exit code 2 means wrong arguments, 3 that the file
// could not be mapped, and 1 that a later step failed.
KT_CHILD(relocated) {
    if (argc != 1) return 2;
    // This flag maps the image without running its entry point or loading its imports, so the
    // headers can be read before the real load.
    HMODULE image = LoadLibraryExA(argv[0], nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) return 3;
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        reinterpret_cast<const char*>(image) + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    // Copied out now, because nt points into the image and dangles once it is freed.
    DWORD base = nt->OptionalHeader.ImageBase, size = nt->OptionalHeader.SizeOfImage;
    // Must come before the allocation: the mapped image may itself occupy the range wanted.
    FreeLibrary(image);
    // A failed allocation returns null, which also differs from base. The block is never released,
    // so the range stays taken during the load below.
    if (VirtualAlloc(reinterpret_cast<void*>(base), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) !=
        reinterpret_cast<void*>(base)) {
        std::printf("cannot take the preferred base: %lu\n", GetLastError());
        return 1;
    }
    std::printf("preferred base taken\n");
    HMODULE module = LoadLibraryA(argv[0]);
    if (!module) {
        std::printf("LoadLibraryA failed: %lu\n", GetLastError());
        return 1;
    }
    // A module handle is the address the image was loaded at, so it compares directly with the
    // base.
    std::printf("loaded\n%s\n", reinterpret_cast<DWORD>(module) == base ? "at the preferred base" : "elsewhere");
    auto get_keys = reinterpret_cast<KTOLMAR_GET_KEYS>(reinterpret_cast<void*>(GetProcAddress(module, "GetKeys")));
    if (!get_keys) return 1;
    get_keys(print_key, 0);
    std::fflush(stdout);
    return 0;
}

TEST(KeyMatrixRelocated, TheDriverLoadsAndReportsItsKeysWhenItsPreferredBaseIsTaken) {
    // The child takes the memory at the driver's preferred base before loading it,
    // so the loader must move the image and apply its relocations.
    kt_test::ChildResult r = kt_test::run_child(kt_test::child_command("relocated", KT_DRIVER_PATH));
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0u);
    kt_test::Calls expected = {"preferred base taken", "loaded", "elsewhere"};
    for (const auto& k : kExpectedKeys) {
        // Ids are decimal on both sides: 0x603 gives "key 1539 405 810 135 270".
        expected.push_back("key " + std::to_string(k[0]) + " " + std::to_string(k[1]) + " " + std::to_string(k[2]) +
                           " " + std::to_string(k[3]) + " " + std::to_string(k[4]));
    }
    kt_test::Calls probe_lines;  // the error service double beside the probe logs its own calls too
    // Only lines that begin with the prefix are dropped; the rest keep their order.
    for (const std::string& line : r.lines)
        if (line.rfind("FAULTS32.", 0) != 0) probe_lines.push_back(line);
    EXPECT_TRUE(kt_test::same_calls(expected, probe_lines));
}

// A TEST_P suite runs only for the parameter values it is instantiated with.
KT_FOR_EVERY_MODEL(EveryModelExports);

}  // namespace
