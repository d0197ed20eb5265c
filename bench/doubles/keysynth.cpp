// Benchmark double of the virtual key generator: counts its calls, logs nothing.
#include "bench_doubles.h"
#include "common/sibling_interfaces.h"

#define STD __attribute__((stdcall))

namespace {
BenchGeneratorState g_state = {0x5EC0DE01u, 0, 0, 0, 0, 0, 0, {}};
}

extern "C" {

BenchGeneratorState* BenchGenerator() { return &g_state; }

std::uint32_t STD Open(std::uint32_t) {
    ++g_state.opens;
    g_state.add_keys = 0;
    return g_state.handle;
}

void STD AddKey(std::uint32_t, std::int32_t scan_code, std::int32_t key_id) {
    if (g_state.add_keys < 31) {
        g_state.added[g_state.add_keys][0] = scan_code;
        g_state.added[g_state.add_keys][1] = key_id;
    }
    ++g_state.add_keys;
}

void STD SetVirtualCode(std::uint32_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    ++g_state.set_virtual_codes;
}

void STD SetMode(std::uint32_t, std::uint32_t) {}

// The hot path's end: two additions and two stores.
void STD KeyEvent(std::uint32_t handle, std::uint32_t code, std::uint32_t value) {
    ++g_state.key_events;
    g_state.key_event_sum += handle + code + value;
}

void STD Close(std::uint32_t) { ++g_state.closes; }

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_KEYSYNTH_ENTRIES)
