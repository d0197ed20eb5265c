// Concurrent key events, load cycles and the driver's own allocations, through the built library.
#include <windows.h>
// after windows.h
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "driver_fixture.h"
#include "heap_settle.h"
#include "k_tolmar_errors.h"

namespace {

using kt_test::Calls;
using kt_test::take_log;

class Robustness : public kt_test::DriverTest {};

TEST_F(Robustness, EveryKeyEventFromManyPortThreadsArrivesExactlyOnce) {
    use(kt_test::full_scenario());
    fake_knobs()->generator_handle = 0x7700;
    auto& d = load();
    ASSERT_EQ(d.Init(1), 1);
    const void* relay = reinterpret_cast<const void*>(fake_knobs()->key_event_routine);
    ASSERT_NE(relay, nullptr);
    take_log();

    constexpr int kThreads = 4, kEvents = 4000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> ports;
    for (int t = 0; t < kThreads; ++t) {
        ports.emplace_back([&, t] {
            for (int i = 0; i < kEvents; ++i) {
                std::uint32_t code = static_cast<std::uint32_t>(t << 12 | i % 4096);
                std::uint32_t value = static_cast<std::uint32_t>(i / 4096 << 4 | t);
                fake_call_regs(relay, 0xABCD0000u | code, 0x5A5A5A00u | value, 0xFFFFFFFF, nullptr, 0, nullptr);
            }
            --running;
        });
    }
    int host_calls = 0;
    while (running > 0) {  // the host goes on programming the generator meanwhile
        d.SetVirtualCode(0, 0x0100, 1, 2, 3, 4);
        d.SetMode(0, 5);
        EXPECT_EQ(d.InitDevice(6, 7), 1);
        ++host_calls;
    }
    for (std::thread& p : ports) p.join();

    Calls expected, events;
    char line[64];
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEvents; ++i) {
            std::snprintf(line, sizeof line, "KEYSYNTH.KeyEvent(7700,%X,%X)", t << 12 | i % 4096, i / 4096 << 4 | t);
            expected.push_back(line);
        }
    int others = 0;
    for (const std::string& call : take_log()) {
        if (call.rfind("KEYSYNTH.KeyEvent(", 0) == 0) events.push_back(call);
        else ++others;
    }
    std::sort(expected.begin(), expected.end());
    std::sort(events.begin(), events.end());
    std::printf("key events: %zu delivered of %zu sent, alongside %d host calls\n", events.size(), expected.size(),
                host_calls);
    EXPECT_EQ(events.size(), expected.size());
    EXPECT_TRUE(events == expected) << "a key event was lost, doubled or changed";
    EXPECT_EQ(others, 3 * host_calls) << "SetVirtualCode, SetMode and the shift keys of each round";
}

// Four threads make the first calls after a fresh load at once: three ask
// FixedZeros, one opens a session, which sends the zero key its fixed code.
// Every answer of every round must be the whole one.
TEST_F(Robustness, FirstCallsOfFixedZerosOnManyThreadsAfterAFreshLoadAllAnswerRight) {
    use(kt_test::full_scenario());
    const std::string zero_key_code = "KEYSYNTH.SetVirtualCode(1234,700,0,0,0,60000030)";
    constexpr int kRounds = 300, kAskers = 3;
    int wrong_answers = 0, openings_without_zero_key = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto& d = load();
        std::atomic<int> waiting{kAskers + 1};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kAskers; ++t) {
            threads.emplace_back([&] {
                std::int32_t zero = 0, double_zero = 0;
                for (--waiting; waiting > 0;) {
                }
                std::uint8_t has = d.FixedZeros(&zero, &double_zero);
                if (has != 1 || zero != 0x700 || double_zero != 0x701) ++wrong;
            });
        }
        threads.emplace_back([&] {
            for (--waiting; waiting > 0;) {
            }
            d.Init(1);
        });
        for (std::thread& t : threads) t.join();
        wrong_answers += wrong;
        Calls calls = take_log();
        if (std::count(calls.begin(), calls.end(), zero_key_code) != 1) ++openings_without_zero_key;
        unload();
        take_log();
    }
    EXPECT_EQ(wrong_answers, 0) << "of " << kRounds * kAskers << " first calls";
    EXPECT_EQ(openings_without_zero_key, 0) << "of " << kRounds << " openings";
}

struct Counters {
    std::size_t modules = 0, threads = 0, pagefile = 0;
};

Counters counters() {
    Counters c;
    HMODULE modules[512];
    DWORD needed = 0;
    if (EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) c.modules = needed / sizeof(HMODULE);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++c.threads;
    CloseHandle(snapshot);
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    c.pagefile = memory.PagefileUsage;
    return c;
}

void one_cycle() {
    kt_test::Driver d;
    ASSERT_NE(d.module, nullptr);
    ASSERT_EQ(d.Init(1), 1);
    const void* relay = reinterpret_cast<const void*>(fake_knobs()->key_event_routine);
    for (std::uint32_t code : {0x4Fu, 0x52u, 0x1Cu}) fake_call_regs(relay, code, 0, 0, nullptr, 0, nullptr);
    d.unload();
    fake_log_clear();
}

TEST_F(Robustness, AThousandLoadOpenTypeUnloadCyclesGiveEverythingBack) {
    use(kt_test::full_scenario());
    for (int i = 0; i < 20; ++i) one_cycle();  // warm up the heaps and the loader
    Counters before = counters();
    constexpr int kCycles = 1000;
    for (int i = 0; i < kCycles; ++i) one_cycle();
    Counters after = counters();
    std::printf("load cycles: %d; modules %zu -> %zu, threads %zu -> %zu, pagefile bytes %zu -> %zu\n", kCycles,
                before.modules, after.modules, before.threads, after.threads, before.pagefile, after.pagefile);
    EXPECT_EQ(after.modules, before.modules);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LT(after.pagefile, before.pagefile + 256 * 1024) << "more than 256 bytes a cycle stayed allocated";
    EXPECT_EQ(kt_test::loaded_siblings(), "");
}

// What GetKeys, FixedZeros and CanMakeALT report comes from the driver's own tables:
// any thread may ask, at any time, also while another thread opens the session.
struct Drawing {
    std::vector<std::array<std::int32_t, 5>> keys;
    std::int32_t zero = -1, double_zero = -1;
    std::uint8_t has_double_zero = 0, can_make_alt = 0;
    bool operator==(const Drawing& o) const {
        return keys == o.keys && zero == o.zero && double_zero == o.double_zero &&
               has_double_zero == o.has_double_zero && can_make_alt == o.can_make_alt;
    }
};

void KTOLMAR_API note_key(std::int32_t user_data, KTOLMAR_KEYID key_id, std::int32_t x, std::int32_t y,
                          std::int32_t w, std::int32_t h) {
    reinterpret_cast<Drawing*>(static_cast<std::intptr_t>(user_data))->keys.push_back({key_id, x, y, w, h});
}

Drawing draw(const kt_test::Driver& d) {
    Drawing drawing;
    d.GetKeys(note_key, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(&drawing)));
    drawing.has_double_zero = d.FixedZeros(&drawing.zero, &drawing.double_zero);
    drawing.can_make_alt = d.CanMakeALT();
    return drawing;
}

TEST_F(Robustness, TheKeyboardIsDrawnFromSeveralThreadsWhileTheSessionOpens) {
    use(kt_test::full_scenario());
    constexpr int kOpenings = 10, kThreads = 3;
    int drawn = 0, differing = 0;
    for (int opening = 0; opening < kOpenings; ++opening) {
        auto& d = load();
        const Drawing reference = draw(d);
        ASSERT_EQ(reference.keys.size(), 31u);
        std::atomic<bool> opened{false};
        std::atomic<int> draws{0}, wrong{0};
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t)
            hosts.emplace_back([&] {
                do {  // at least once after the opening, so that every thread overlaps it
                    if (!(draw(d) == reference)) ++wrong;
                    ++draws;
                } while (!opened);
            });
        EXPECT_EQ(d.Init(1), 1);
        opened = true;
        for (std::thread& h : hosts) h.join();
        drawn += draws;
        differing += wrong;
        unload();
    }
    std::printf("%d drawings from %d threads across %d openings\n", drawn, kThreads, kOpenings);
    EXPECT_EQ(differing, 0) << "a drawing differed from the one before the opening";
    EXPECT_GE(drawn, kOpenings * kThreads);
}

// A host in C, which keeps nothing of the C++ runtime loaded itself, loads and
// unloads the driver a thousand times: once opening a session and relaying key
// events, once with the port missing and the service raising at every opening
// (nothing in a C host catches it). Whatever the first cycle leaves is a one-time
// cost; after it, nothing may grow. The host settles the heaps before it
// measures, so that Wine's own heap warm-up does not count (heap_settle.h).
TEST(LoadCycles, AHostWithoutACxxRuntimeLoadsTheDriverAThousandTimesAndNothingGrows) {
    struct Row {
        const char* name;
        std::vector<std::string> libraries;
        const char* knobs;
    } rows[] = {
        {"Init and key events", kt_test::full_scenario(), ""},
        {"the service raising at every opening", kt_test::scenario_with("KEYLINE", ""), "error_flags=2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kt_test::Scenario scenario(row.libraries);
        kt_test::ChildResult r = kt_test::run_child("c_host.exe \"" + scenario.dir() + "\" 1000 " + row.knobs);
        ASSERT_TRUE(r.finished && r.exit_code == 0) << "the host died: exit code " << r.exit_code;
        ASSERT_EQ(r.lines.size(), 1u);
        int cycles = 0;
        unsigned long heap[3] = {}, pagefile[3] = {};
        ASSERT_EQ(std::sscanf(r.lines[0].c_str(), "cycles=%d heap=%lu->%lu->%lu pagefile=%lu->%lu->%lu", &cycles,
                              &heap[0], &heap[1], &heap[2], &pagefile[0], &pagefile[1], &pagefile[2]),
                  7)
            << r.lines[0];
        std::printf("C host, %s: %d cycles; busy heap bytes %lu before, %lu after the first, %lu after the last; "
                    "pagefile bytes %lu, %lu, %lu\n",
                    row.name, cycles, heap[0], heap[1], heap[2], pagefile[0], pagefile[1], pagefile[2]);
        auto growth = [](const unsigned long* figures) {
            return static_cast<long long>(figures[2]) - static_cast<long long>(figures[1]);
        };
        constexpr long long kAllowance = 64 * 1024;  // for the whole run
        EXPECT_LE(growth(heap), kAllowance) << "busy heap bytes";
        EXPECT_LE(growth(pagefile), kAllowance) << "pagefile bytes";
        // The driver keeps the C++ runtime it brought in, which the host never loaded itself.
        EXPECT_NE(r.lines[0].find(" runtime=resident"), std::string::npos) << r.lines[0];
    }
}

// The busy blocks of every heap of the process.
struct HeapUse {
    std::size_t blocks = 0, bytes = 0;
};

HeapUse heap_use() {
    HeapUse use;
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < n && i < 64; ++i) {
        PROCESS_HEAP_ENTRY entry{};
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                ++use.blocks;
                use.bytes += entry.cbData;
            }
        HeapUnlock(heaps[i]);
    }
    return use;
}

KTOLMAR_INIT g_init_from_callback;

int __cdecl init_from_callback(const void*, const void*) {
    g_init_from_callback(1);
    return 0;
}

TEST_F(Robustness, EveryStringAndExceptionTheDriverAllocatesIsFreed) {
    // A missing port: each Init formats a report (the name and the format as string
    // values) and, when the service asks, raises an exception. The host destroys
    // one that it catches; one that no handler can catch (Init called from a qsort
    // callback, a frame without unwind information) the driver frees itself.
    use(kt_test::scenario_with("KEYLINE", ""));
    FakeKnobs* knobs = fake_knobs();
    knobs->error_code = 3601;
    std::strcpy(knobs->error_message, "Can not load KEYLINE.DLL, error=126");
    auto& d = load();
    g_init_from_callback = d.Init;
    int caught = 0;
    auto round = [&](int n) {
        for (int i = 0; i < n; ++i) {
            knobs->error_flags = i % 3 ? 2 : 0;  // no raise, a raise caught, a raise nothing catches
            try {
                if (i % 3 == 2) {
                    int pair[2] = {1, 2};
                    std::qsort(pair, 2, sizeof pair[0], init_from_callback);
                } else {
                    d.Init(1);
                }
            } catch (ktolmar::ProcessErrorException& e) {
                EXPECT_EQ(e.Code, 3601);
                ++caught;
            }
            fake_log_clear();
        }
    };
    round(60);
    kt_settle_heaps();
    HeapUse before = heap_use();
    caught = 0;
    constexpr int kRounds = 3000;
    round(kRounds);
    HeapUse after = heap_use();
    std::printf("driver allocations: %d reports, %d exceptions caught, %d freed unseen; busy heap blocks %zu -> %zu, "
                "bytes %zu -> %zu\n",
                kRounds, caught, kRounds / 3, before.blocks, after.blocks, before.bytes, after.bytes);
    EXPECT_EQ(caught, kRounds / 3);
    EXPECT_LT(after.blocks, before.blocks + kRounds / 10) << "blocks left behind by the reports or exceptions";
    EXPECT_LT(after.bytes, before.bytes + 8 * 1024) << "bytes left behind by the reports or exceptions";
}

}  // namespace
