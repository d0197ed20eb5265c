// Benchmark of k_tolmar.dll: key-event relay, key enumeration, session opening, load and unload.
//
// Every figure is measured against its limit in the same run: the repetitions
// of a figure and of its limit alternate (the order flips every repetition),
// so that a noisy machine slows both alike. A figure is the median of its
// repetitions with the interquartile range; its ratio is the median of the
// per-repetition ratios (each repetition's pair ran back to back).
//
//   kt_bench [--reps N]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_doubles.h"
#include "bindings/key_generator.h"
#include "k_tolmar.h"
#include "opening_limit.h"

namespace {

using namespace kt;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "kt_bench: %s (error %lu)\n", what, GetLastError());
    std::exit(1);
}
void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// ---------------------------------------------------------------- timing

double g_ns_per_tick = 0;

std::int64_t ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}
double ns_since(std::int64_t start) { return static_cast<double>(ticks() - start) * g_ns_per_tick; }

struct Spread {
    double median, q1, q3, min, max;
};

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    double pos = q * static_cast<double>(v.size() - 1);
    std::size_t i = static_cast<std::size_t>(pos);
    double frac = pos - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] + frac * (v[i + 1] - v[i]) : v[i];
}

Spread spread(const std::vector<double>& v) {
    return {quantile(v, 0.5), quantile(v, 0.25), quantile(v, 0.75), *std::min_element(v.begin(), v.end()),
            *std::max_element(v.begin(), v.end())};
}

// One figure against its limit: per-repetition values of both, in the same unit.
struct Figure {
    const char* name;
    const char* unit;
    const char* limit_name;
    double target;  // 0: no target, the ratio is for information
    std::vector<double> driver, limit;
};

std::vector<double> ratios(const Figure& f) {
    std::vector<double> r;
    for (std::size_t i = 0; i < f.driver.size(); ++i) r.push_back(f.driver[i] / f.limit[i]);
    return r;
}

// Runs measure(false) for the driver and measure(true) for its limit, `reps`
// times each, alternating which goes first; one warm-up pair is discarded.
// `gap_ms` spaces the pairs out in time, so that they sample the machine over
// seconds rather than one moment of it; after each gap a warm-up pair is
// discarded too, since the thread may wake on another CPU with cold caches.
template <class Measure>
void interleave(Figure& f, int reps, Measure measure, DWORD gap_ms = 0) {
    measure(false);
    measure(true);
    for (int r = 0; r < reps; ++r) {
        if (gap_ms) {
            Sleep(gap_ms);
            measure(false);
            measure(true);
        }
        if (r % 2 == 0) {
            f.driver.push_back(measure(false));
            f.limit.push_back(measure(true));
        } else {
            f.limit.push_back(measure(true));
            f.driver.push_back(measure(false));
        }
    }
}

// ---------------------------------------------------------------- the process

std::string g_bin_dir;  // where the benchmark, its doubles and the empty DLLs sit

std::string bin_path(const char* file) { return g_bin_dir + "\\" + file; }

struct Memory {
    double pagefile, working_set;  // bytes
};
Memory memory() {
    PROCESS_MEMORY_COUNTERS c;
    c.cb = sizeof c;
    check(GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c), "GetProcessMemoryInfo");
    return {static_cast<double>(c.PagefileUsage), static_cast<double>(c.WorkingSetSize)};
}

// The import list of a loaded module, read from its image: "DLL: name name ...".
struct ImportedLibrary {
    std::string dll;
    std::vector<std::string> names;
};
std::vector<ImportedLibrary> imports_of(HMODULE module) {
    auto base = reinterpret_cast<const std::uint8_t*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<ImportedLibrary> out;
    if (dir.VirtualAddress == 0) return out;
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        ImportedLibrary lib{reinterpret_cast<const char*>(base + d->Name), {}};
        auto thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk
                                                                                              : d->FirstThunk));
        for (; thunk->u1.AddressOfData; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
                lib.names.push_back("#" + std::to_string(IMAGE_ORDINAL32(thunk->u1.Ordinal)));
            } else {
                lib.names.push_back(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
            }
        }
        out.push_back(lib);
    }
    return out;
}

// The set of imported names per library, as one comparable text; a library
// listed in two descriptors, or a name bound twice, counts once.
std::string import_key(const std::vector<ImportedLibrary>& libs) {
    std::map<std::string, std::set<std::string>> set;
    for (const ImportedLibrary& lib : libs) {
        std::string dll = lib.dll;
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
        set[dll].insert(lib.names.begin(), lib.names.end());
    }
    std::string key;
    for (const auto& [dll, names] : set) {
        key += dll + ":";
        for (const std::string& n : names) key += n + ",";
        key += ";";
    }
    return key;
}

long file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return static_cast<long>(a.nFileSizeLow);
}

template <class T>
T entry(HMODULE module, const char* name) {
    FARPROC p = GetProcAddress(module, name);
    if (!p) {
        std::fprintf(stderr, "kt_bench: %s not found\n", name);
        std::exit(1);
    }
    return reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

// The sibling libraries, loaded by the benchmark for its whole run, so that
// every load the driver makes of them is a reference count.
struct Siblings {
    HMODULE faults32, modreg, keysynth, drvconf, keyline;
    BenchGeneratorState* generator;
    BenchPortState* port;
    BenchRelayLoopFn relay_loop;
    BenchDirectLoopFn direct_loop;
    key_generator::KeyEventFn key_event;
} g_sib;

void load_siblings() {
    auto load = [](const char* file) {
        HMODULE m = LoadLibraryA(bin_path(file).c_str());
        if (!m) fail(file);
        return m;
    };
    // The driver's run-time libraries too: they are loaded with the benchmark
    // program already, and both the driver and its empty twin import them.
    check(LoadLibraryA("libstdc++-6.dll") && LoadLibraryA("libgcc_s_dw2-1.dll"), "the GCC run-time libraries");
    g_sib.faults32 = load("FAULTS32.DLL");
    g_sib.modreg = load("MODREG.DLL");
    g_sib.keysynth = load("KEYSYNTH.DLL");
    g_sib.drvconf = load("DRVCONF.DLL");
    g_sib.keyline = load("KEYLINE.DLL");
    g_sib.generator = entry<BenchGeneratorFn>(g_sib.keysynth, "BenchGenerator")();
    g_sib.port = entry<BenchPortFn>(g_sib.keyline, "BenchPort")();
    g_sib.relay_loop = entry<BenchRelayLoopFn>(g_sib.keyline, "BenchRelayLoop");
    g_sib.direct_loop = entry<BenchDirectLoopFn>(g_sib.keyline, "BenchDirectLoop");
    g_sib.key_event = entry<key_generator::KeyEventFn>(g_sib.keysynth, "KeyEvent");
}

struct Driver {
    HMODULE module;
    KTOLMAR_INIT init;
    KTOLMAR_GET_KEYS get_keys;
};
Driver load_driver() {
    Driver d;
    d.module = LoadLibraryA(KT_BENCH_DRIVER);
    if (!d.module) fail("LoadLibraryA(" KT_BENCH_DRIVER ")");
    KTOLMAR_ENTRIES e;
    if (!KTOLMAR_BIND_ENTRIES(&e, d.module, GetProcAddress)) fail("binding the driver's exports");
    d.init = e.Init;
    d.get_keys = e.GetKeys;
    return d;
}

// ---------------------------------------------------------------- relay

constexpr std::uint32_t kOpenParam = 0x1234;

// The relay's pairs are 300 ms apart: a virtual CPU whose host core is shared
// runs both loops slower for a second or more at a time, and the relay's extra
// instructions then show (see --relay-timeline); spaced out, a run's median
// tells how the machine runs over several seconds, not at one moment.
constexpr DWORD kRelayGapMs = 300;

// The relay's two loops over a session of a freshly loaded driver: `count` key
// events from the port through the driver's relay, or straight into KeyEvent;
// each run checks that every event reached KeyEvent with GeneratorHandle, its
// code and its value.
struct RelayLoops {
    Driver driver;
    std::uint32_t handle, count, expected_sum;

    explicit RelayLoops(std::uint32_t events) : driver(load_driver()), handle(0), count(events), expected_sum(0) {
        check(driver.init(kOpenParam) != 0, "Init for the relay");
        check(g_sib.port->routine != nullptr, "the driver handed the port no key-event routine");
        handle = g_sib.generator->handle;
        for (std::uint32_t i = 0; i < count; ++i) expected_sum += handle + (i & 0xFFFF) + (i & 0xFF);
    }
    RelayLoops(const RelayLoops&) = delete;
    RelayLoops& operator=(const RelayLoops&) = delete;
    ~RelayLoops() { FreeLibrary(driver.module); }

    double ns_per_event(bool limit) const {
        BenchGeneratorState& g = *g_sib.generator;
        std::uint32_t events = g.key_events, sum = g.key_event_sum;
        std::int64_t start = ticks();
        if (limit) g_sib.direct_loop(g_sib.key_event, handle, count);
        else g_sib.relay_loop(count);
        double ns = ns_since(start);
        check(g.key_events - events == count && g.key_event_sum - sum == expected_sum, "key events went astray");
        return ns / count;
    }
};

// A key event from the port through the driver's relay into the generator's
// KeyEvent, against the same port double calling KeyEvent itself.
Figure bench_relay(int reps) {
    const RelayLoops loops(1u << 22);
    Figure f{"relay", "ns/event", "port calls KeyEvent directly", 1.05, {}, {}};
    interleave(f, reps, [&](bool limit) { return loops.ns_per_event(limit); }, kRelayGapMs);
    return f;
}

// The relay against its limit, twice a second for `seconds`: one line per
// half second with the limit's pace and the median ratio of the pairs in it,
// to see whether a slow ratio follows the moment (the host sharing the core)
// or the driver.
int relay_timeline(double seconds) {
    const RelayLoops loops(1u << 18);
    std::printf("relay timeline: %u events a measurement, pairs alternating; per half second: the limit's "
                "ns/event and the median ratio\n",
                loops.count);
    for (double at = 0; at < seconds; at += 0.5) {
        std::vector<double> lim, rat;
        std::int64_t slot = ticks();
        bool limit_first = false;
        while (ns_since(slot) < 0.5e9) {
            double limit_ns = limit_first ? loops.ns_per_event(true) : 0;
            double relay_ns = loops.ns_per_event(false);
            if (!limit_first) limit_ns = loops.ns_per_event(true);
            limit_first = !limit_first;
            lim.push_back(limit_ns);
            rat.push_back(relay_ns / limit_ns);
        }
        std::printf("%6.1f s  limit %.3f ns/event  ratio %.2f  (%zu pairs)\n", at, spread(lim).median,
                    spread(rat).median, rat.size());
        std::fflush(stdout);
    }
    return 0;
}

// ---------------------------------------------------------------- GetKeys

struct KeySink {
    std::uint32_t calls, sum;
};

void KTOLMAR_API count_key(std::int32_t user_data, KTOLMAR_KEYID key_id, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height) {
    KeySink* sink = reinterpret_cast<KeySink*>(user_data);
    ++sink->calls;
    sink->sum += static_cast<std::uint32_t>(key_id + x + y + width + height);
}

struct KeyRecord {
    std::int32_t key_id, x, y, width, height;
};
KeyRecord g_records[31];
int g_record_count = 0;

void KTOLMAR_API capture_key(std::int32_t, KTOLMAR_KEYID key_id, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height) {
    if (g_record_count < 31) g_records[g_record_count] = {key_id, x, y, width, height};
    ++g_record_count;
}

// Read through a volatile, so the bare loop makes a real call as GetKeys does.
KTOLMAR_KEY_CALLBACK volatile g_callback = count_key;

__attribute__((noinline)) void bare_loop(std::int32_t user_data) {
    KTOLMAR_KEY_CALLBACK callback = g_callback;
    for (const KeyRecord& r : g_records) callback(user_data, r.key_id, r.x, r.y, r.width, r.height);
}

// One enumeration of the 31 keys with a trivial callback, against a loop over
// the same 31 records (as GetKeys reported them) calling the same callback.
Figure bench_get_keys(int reps) {
    Driver d = load_driver();
    d.get_keys(capture_key, 0);
    check(g_record_count == 31, "GetKeys did not report 31 keys");

    constexpr int kEnumerations = 50000;
    Figure f{"GetKeys", "ns/enumeration", "loop over the 31 records", 1.05, {}, {}};
    KeySink reference{0, 0};
    bare_loop(reinterpret_cast<std::int32_t>(&reference));
    interleave(f, reps, [&](bool limit) {
        KeySink sink{0, 0};
        std::int32_t user = reinterpret_cast<std::int32_t>(&sink);
        KTOLMAR_KEY_CALLBACK callback = g_callback;
        std::int64_t start = ticks();
        if (limit) {
            for (int i = 0; i < kEnumerations; ++i) bare_loop(user);
        } else {
            for (int i = 0; i < kEnumerations; ++i) d.get_keys(callback, user);
        }
        double ns = ns_since(start);
        check(sink.calls == 31u * kEnumerations && sink.sum == reference.sum * kEnumerations,
              "GetKeys and the bare loop reported different keys");
        return ns / kEnumerations;
    });
    FreeLibrary(d.module);
    return f;
}

// ---------------------------------------------------------------- opening

struct OpeningMemory {
    std::vector<double> load_pagefile, load_working_set, init_pagefile, init_working_set;
};

// The first Init of a freshly loaded driver, against the same calls made from
// a freshly loaded DLL of their own (opening_limit.dll): both run code that has
// not run before in that image. Neither load nor unload is timed.
Figure bench_opening(int reps, OpeningMemory& mem) {
    Figure f{"opening", "us", "the same calls made directly, from a fresh DLL", 1.1, {}, {}};
    const char* limit_path = KT_BENCH_OPENING_LIMIT;
    interleave(f, reps, [&](bool limit) {
        BenchGeneratorState& g = *g_sib.generator;
        std::uint32_t opens = g.opens, shift_setups = g_sib.port->shift_setups;
        double us;
        if (limit) {
            std::int32_t added[31][2];
            std::memcpy(added, g.added, sizeof added);  // the driver's AddKey sequence, recorded by the double
            HMODULE m = LoadLibraryA(limit_path);
            if (!m) fail("LoadLibraryA(opening_limit.dll)");
            auto open = entry<BenchOpenDirectlyFn>(m, "BenchOpenDirectly");
            auto release = entry<BenchReleaseDirectlyFn>(m, "BenchReleaseDirectly");
            std::int64_t start = ticks();
            const DirectSession* s = open(kOpenParam, added);
            us = ns_since(start) / 1000;
            check(s->port != nullptr && g_sib.port->routine == s->routine, "the direct opening went astray");
            release(s);
            FreeLibrary(m);
        } else {
            Memory before = memory();
            Driver d = load_driver();
            Memory loaded = memory();
            std::int64_t start = ticks();
            std::uint8_t ok = d.init(kOpenParam);
            us = ns_since(start) / 1000;
            Memory opened = memory();
            check(ok != 0 && g.add_keys == 31 && g_sib.port->routine != nullptr, "the driver's opening went astray");
            FreeLibrary(d.module);
            mem.load_pagefile.push_back(loaded.pagefile - before.pagefile);
            mem.load_working_set.push_back(loaded.working_set - before.working_set);
            mem.init_pagefile.push_back(opened.pagefile - loaded.pagefile);
            mem.init_working_set.push_back(opened.working_set - loaded.working_set);
        }
        check(g.opens == opens + 1 && g_sib.port->shift_setups == shift_setups + 1 && g.closes == g.opens,
              "an opening did not make its calls");
        return us;
    });
    return f;
}

// ---------------------------------------------------------------- load and unload

// LoadLibraryA plus FreeLibrary, averaged over a batch of pairs.
double load_unload_us(const char* path) {
    constexpr int kPairs = 10;
    std::int64_t start = ticks();
    for (int i = 0; i < kPairs; ++i) {
        HMODULE m = LoadLibraryA(path);
        if (!m) fail(path);
        FreeLibrary(m);
    }
    return ns_since(start) / 1000 / kPairs;
}

struct LoadFigures {
    Figure same, none, crt;
};

// The driver against an empty DLL with the same imports (the target) and, to
// show where the time goes, against an empty DLL with none and one with the
// toolchain's run-time start-up and the same imports. Every one of them is
// linked and stripped as the driver is and loads at a free preferred base;
// all four alternate in each repetition.
LoadFigures bench_load(int reps) {
    const std::string paths[4] = {KT_BENCH_DRIVER, bin_path("empty_same_imports.dll"), bin_path("empty_none.dll"),
                                  bin_path("empty_crt_same_imports.dll")};
    LoadFigures out{{"load+unload", "us", "empty DLL, same imports", 1.1, {}, {}},
                    {"load+unload", "us", "empty DLL, no imports", 0, {}, {}},
                    {"load+unload", "us", "empty DLL with the run-time start-up, same imports", 0, {}, {}}};
    for (const std::string& p : paths) load_unload_us(p.c_str());
    for (int r = 0; r < reps; ++r) {
        double t[4];
        for (int k = 0; k < 4; ++k) {
            int which = (k + r) % 4;
            t[which] = load_unload_us(paths[which].c_str());
        }
        for (Figure* f : {&out.same, &out.none, &out.crt}) f->driver.push_back(t[0]);
        out.same.limit.push_back(t[1]);
        out.none.limit.push_back(t[2]);
        out.crt.limit.push_back(t[3]);
    }
    return out;
}

// ---------------------------------------------------------------- report

std::string fmt(double v) {
    char b[32];
    std::snprintf(b, sizeof b, v >= 100 ? "%.1f" : v >= 10 ? "%.2f" : "%.3f", v);
    return b;
}

void print_row(const Figure& f) {
    Spread d = spread(f.driver), l = spread(f.limit), r = spread(ratios(f));
    std::string verdict = f.target > 0 ? (r.median <= f.target ? "met" : "MISSED") : "no target";
    char target[32];
    std::snprintf(target, sizeof target, f.target > 0 ? "<= %.2f" : "-", f.target);
    std::printf("%s: %s %s [IQR %s-%s] | limit (%s) %s [IQR %s-%s] | ratio IQR %.2f-%.2f, target %s %s | ratio %.2f\n",
                f.name, fmt(d.median).c_str(), f.unit, fmt(d.q1).c_str(), fmt(d.q3).c_str(), f.limit_name,
                fmt(l.median).c_str(), fmt(l.q1).c_str(), fmt(l.q3).c_str(), r.q1, r.q3, target, verdict.c_str(),
                r.median);
}

std::string json_spread(const Spread& s) {
    char b[192];
    std::snprintf(b, sizeof b, "{\"median\": %.4f, \"q1\": %.4f, \"q3\": %.4f, \"min\": %.4f, \"max\": %.4f}", s.median,
                  s.q1, s.q3, s.min, s.max);
    return b;
}

std::string json_figure(const char* key, const Figure& f) {
    Spread r = spread(ratios(f));
    std::string s = std::string("    \"") + key + "\": {\"unit\": \"" + f.unit + "\", \"limit\": \"" + f.limit_name +
                    "\", \"repetitions\": " + std::to_string(f.driver.size()) +
                    ",\n      \"driver\": " + json_spread(spread(f.driver)) +
                    ",\n      \"reference\": " + json_spread(spread(f.limit)) + ",\n      \"ratio\": " + json_spread(r);
    if (f.target > 0) {
        char b[64];
        std::snprintf(b, sizeof b, ",\n      \"target\": %.2f, \"met\": %s", f.target,
                      r.median <= f.target ? "true" : "false");
        s += b;
    }
    return s + "}";
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 31;
    double timeline = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
            reps = std::max(3, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--relay-timeline") == 0 && i + 1 < argc) {
            char* end = nullptr;
            timeline = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(timeline >= 0.5 && timeline <= 3600)) {
                std::fprintf(stderr, "kt_bench: --relay-timeline %s: not a number of seconds from 0.5 to 3600\n",
                             argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "kt_bench: %s: unknown argument\nusage: kt_bench [--reps N | --relay-timeline SECONDS]\n",
                         argv[i]);
            return 2;
        }
    }
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    g_ns_per_tick = 1e9 / static_cast<double>(freq.QuadPart);
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    g_bin_dir.assign(exe, n);
    g_bin_dir.erase(g_bin_dir.find_last_of('\\'));

    load_siblings();
    if (timeline > 0) return relay_timeline(timeline);

    // The driver's file and imports, and the empty twin's, before anything is timed.
    HMODULE driver = LoadLibraryA(KT_BENCH_DRIVER);
    HMODULE twin = LoadLibraryA(bin_path("empty_same_imports.dll").c_str());
    HMODULE crt_twin = LoadLibraryA(bin_path("empty_crt_same_imports.dll").c_str());
    check(driver && twin && crt_twin, "loading the driver and its empty twins");
    std::vector<ImportedLibrary> driver_imports = imports_of(driver);
    bool same_imports = import_key(driver_imports) == import_key(imports_of(twin));
    bool crt_same_imports = import_key(driver_imports) == import_key(imports_of(crt_twin));
    FreeLibrary(crt_twin);
    FreeLibrary(twin);
    FreeLibrary(driver);

    LoadFigures load = bench_load(reps);
    OpeningMemory mem;
    Figure opening = bench_opening(reps, mem);
    Figure relay = bench_relay(reps);
    Figure get_keys = bench_get_keys(reps);

    long size = file_size(KT_BENCH_DRIVER);
    double load_pf = spread(mem.load_pagefile).median, load_ws = spread(mem.load_working_set).median;
    double init_pf = spread(mem.init_pagefile).median, init_ws = spread(mem.init_working_set).median;

    std::printf("k_tolmar.dll benchmark: median of %d interleaved repetitions, IQR in brackets; ratio = median of the "
                "per-repetition ratios\n",
                reps);
    print_row(relay);
    print_row(get_keys);
    print_row(opening);
    print_row(load.same);
    print_row(load.none);
    print_row(load.crt);
    std::printf("driver file: %ld bytes (%s)\n", size, KT_BENCH_DRIVER);
    std::printf("driver imports (set of names bound by the empty twin: %s; by the twin with the run-time start-up: %s):\n",
                same_imports ? "the same" : "DIFFERENT", crt_same_imports ? "the same" : "DIFFERENT");
    for (const ImportedLibrary& lib : driver_imports) {
        std::printf("  %s (%zu):", lib.dll.c_str(), lib.names.size());
        for (const std::string& name : lib.names) std::printf(" %s", name.c_str());
        std::printf("\n");
    }
    std::printf("memory added (PagefileUsage: private memory in use; working set in brackets): "
                "load %+.0f KiB [%+.0f KiB], first Init %+.0f KiB [%+.0f KiB]\n",
                load_pf / 1024, load_ws / 1024, init_pf / 1024, init_ws / 1024);

    std::printf("{\n  \"repetitions\": %d,\n  \"figures\": {\n", reps);
    std::printf("%s,\n", json_figure("relay", relay).c_str());
    std::printf("%s,\n", json_figure("get_keys", get_keys).c_str());
    std::printf("%s,\n", json_figure("opening", opening).c_str());
    std::printf("%s,\n", json_figure("load_unload_vs_same_imports", load.same).c_str());
    std::printf("%s,\n", json_figure("load_unload_vs_no_imports", load.none).c_str());
    std::printf("%s\n  },\n", json_figure("load_unload_vs_runtime_startup_same_imports", load.crt).c_str());
    std::printf("  \"driver\": {\"file_bytes\": %ld, \"same_imports_as_twin\": %s, "
                "\"same_imports_as_runtime_twin\": %s, \"imports\": {",
                size, same_imports ? "true" : "false", crt_same_imports ? "true" : "false");
    for (std::size_t i = 0; i < driver_imports.size(); ++i) {
        std::printf("%s\"%s\": [", i ? ", " : "", driver_imports[i].dll.c_str());
        for (std::size_t k = 0; k < driver_imports[i].names.size(); ++k)
            std::printf("%s\"%s\"", k ? ", " : "", driver_imports[i].names[k].c_str());
        std::printf("]");
    }
    std::printf("}},\n  \"memory_bytes\": {\"counter\": \"PagefileUsage\", \"load\": %.0f, \"first_init\": %.0f, "
                "\"load_working_set\": %.0f, \"first_init_working_set\": %.0f}\n}\n",
                load_pf, init_pf, load_ws, init_ws);
    return 0;
}
