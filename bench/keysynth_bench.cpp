// Benchmark of the reference virtual key generator: what one KeyEvent costs, with tracing off and on.
//
// The reference KEYSYNTH.DLL, built beside this program in reference/, with
// its settings file written there for each row. A repetition opens a session
// with the keypad's keys and times 2^17 key events (a digit's press and
// release, Enter after every 16 digits) on one thread; the figure is the
// median of the repetitions' nanoseconds per event with the interquartile
// range. With tracing on, trace lines go to the KtTraceSink this program
// exports, which counts them: the row shows the library's own cost.
//
//   kt_bench_keysynth [--reps N]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/sibling_interfaces.h"

namespace {

using kt::siblings::generator::AddKeyFn;
using kt::siblings::generator::CloseFn;
using kt::siblings::generator::KeyEventFn;
using kt::siblings::generator::OpenFn;

long g_sink_lines = 0;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kt_bench_keysynth: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    double pos = q * static_cast<double>(v.size() - 1);
    std::size_t i = static_cast<std::size_t>(pos);
    return i + 1 < v.size() ? v[i] + (pos - static_cast<double>(i)) * (v[i + 1] - v[i]) : v[i];
}

std::string own_folder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/") + 1);
}

struct Generator {
    HMODULE m;
    OpenFn open;
    AddKeyFn add_key;
    KeyEventFn key_event;
    CloseFn close;
};

template <typename T>
T bind(HMODULE m, const char* name) {
    auto p = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    if (!p) fail(std::string("KEYSYNTH.DLL does not export ") + name);
    return p;
}

// Nanoseconds per key event of one repetition.
double repetition(const Generator& g, double ns_per_tick) {
    constexpr int kEvents = 1 << 17;
    const std::uint32_t digits[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    std::uint32_t h = g.open(0);
    for (int i = 0; i < 10; ++i) g.add_key(h, digits[i], 0x0600 + i);
    g.add_key(h, 0x1C, 0x0603);
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < kEvents / 2; ++i) {
        std::uint32_t code = (i & 15) == 15 ? 0x1C : digits[i % 10];
        g.key_event(h, code, 0);
        g.key_event(h, code, 1);
    }
    QueryPerformanceCounter(&t1);
    g.close(h);
    return static_cast<double>(t1.QuadPart - t0.QuadPart) * ns_per_tick / kEvents;
}

void row(const Generator& g, const std::string& ini, const char* settings, const char* name, double target_us,
         int reps, double ns_per_tick) {
    FILE* f = std::fopen(ini.c_str(), "wb");
    if (!f) fail("cannot write " + ini);
    std::fputs(settings, f);
    std::fclose(f);
    repetition(g, ns_per_tick);  // warm-up, discarded
    std::vector<double> us;
    for (int r = 0; r < reps; ++r) us.push_back(repetition(g, ns_per_tick) / 1000.0);
    double median = quantile(us, 0.5), q1 = quantile(us, 0.25), q3 = quantile(us, 0.75);
    if (target_us > 0)
        std::printf("%s: %.3f us/event [IQR %.3f-%.3f] | target <= %.2f us %s | ratio %.2f\n", name, median, q1, q3,
                    target_us, median <= target_us ? "met" : "MISSED", median / target_us);
    else
        std::printf("%s: %.3f us/event [IQR %.3f-%.3f] | no target\n", name, median, q1, q3);
}

}  // namespace

// The host's trace sink: counts the lines, keeps nothing.
extern "C" __declspec(dllexport) void __stdcall KtTraceSink(const char*, const char*) { ++g_sink_lines; }

int main(int argc, char** argv) {
    int reps = 31;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reps" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) reps = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: kt_bench_keysynth [--reps N]\n");
            return 2;
        }
    }
    SetEnvironmentVariableA("KT_TRACE", nullptr);  // the settings file decides
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    const double ns_per_tick = 1e9 / static_cast<double>(freq.QuadPart);

    const std::string folder = own_folder() + "reference\\";
    HMODULE m = LoadLibraryExA((folder + "KEYSYNTH.DLL").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) fail("cannot load " + folder + "KEYSYNTH.DLL");
    Generator g{m, bind<OpenFn>(m, "Open"), bind<AddKeyFn>(m, "AddKey"), bind<KeyEventFn>(m, "KeyEvent"),
                bind<CloseFn>(m, "Close")};
    const std::string ini = folder + "KEYSYNTH.INI";
    std::printf("reference KEYSYNTH.DLL, cost of one KeyEvent: median of %d repetitions of 2^17 events, IQR in brackets\n",
                reps);
    row(g, ini, "output = none\ntrace = off\n", "KEYSYNTH KeyEvent, tracing off", 0.2, reps, ns_per_tick);
    long before = g_sink_lines;
    row(g, ini, "output = none\ntrace = console\n", "KEYSYNTH KeyEvent, tracing on (host's sink)", 0, reps, ns_per_tick);
    if (g_sink_lines == before) fail("tracing on sent no line to the sink");
    DeleteFileA(ini.c_str());
    FreeLibrary(m);
    return 0;
}
