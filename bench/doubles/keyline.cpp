// Benchmark double of the keyboard port: keeps the key-event routine and drives it in a loop.
#include "bench_doubles.h"

#include "common/abi.h"
#include "common/sibling_interfaces.h"

namespace {
BenchPortState g_state = {nullptr, nullptr, 0, 0, 0};
}

extern "C" {

BenchPortState* BenchPort() { return &g_state; }

void KT_STDCALL SetupKeyEvent(kt::KeyEventRoutine routine) {
    g_state.routine = routine;
    ++g_state.setups;
}

// The set's address alone, in EAX.
void KT_REGCALL SetupShiftKeys(const std::uint8_t* set) {
    g_state.shift_keys = set;
    ++g_state.shift_setups;
}

void ResetKeyEvent() {
    g_state.routine = nullptr;
    ++g_state.resets;
}

std::uint32_t KT_STDCALL AddInputDevice() { return 0; }
std::uint32_t KT_STDCALL DelInputDevice() { return 0; }

// The routine is called through a KT_REGCALL pointer: the compiler puts the
// code in EAX and the value in EDX and pushes nothing. Both loops are
// compiled alike, so they differ only in the call they make.
__attribute__((noinline)) void BenchRelayLoop(std::uint32_t count) {
    kt::KeyEventRoutine routine = g_state.routine;
    for (std::uint32_t i = 0; i < count; ++i) routine(i & 0xFFFF, i & 0xFF);
}

__attribute__((noinline)) void BenchDirectLoop(BenchKeyEventFn key_event, std::uint32_t handle, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) key_event(handle, i & 0xFFFF, i & 0xFF);
}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_KEYLINE_ENTRIES)
