// Benchmark doubles of the sibling libraries: the state they expose to the benchmark program.
#pragma once

#include <cstdint>

#include "common/abi.h"
#include "common/sibling_interfaces.h"

// The generator double counts what it is given; nothing is logged, so a call
// costs what the call itself costs.
struct BenchGeneratorState {
    std::uint32_t handle;          // what Open answers
    std::uint32_t opens, closes, add_keys, set_virtual_codes;
    std::uint32_t key_events;
    std::uint32_t key_event_sum;   // handle + code + value over every KeyEvent, modulo 2^32
    std::int32_t added[31][2];     // scan code and KeyId of the last opening's AddKey calls, in order
};

using BenchKeyEventFn = kt::siblings::generator::KeyEventFn;

struct BenchPortState {
    kt::KeyEventRoutine routine;   // the last SetupKeyEvent's argument; null after ResetKeyEvent
    const std::uint8_t* shift_keys;
    std::uint32_t setups, shift_setups, resets;
};

// Exports of the doubles beyond the sibling interfaces (cdecl).
extern "C" {
using BenchGeneratorFn = BenchGeneratorState* (*)();
using BenchPortFn = BenchPortState* (*)();
// The port's two loops: count key events through the routine it was given,
// and the same events straight into a KeyEvent entry. Event i carries code
// i & 0xFFFF and value i & 0xFF in both.
using BenchRelayLoopFn = void (*)(std::uint32_t count);
using BenchDirectLoopFn = void (*)(BenchKeyEventFn key_event, std::uint32_t handle, std::uint32_t count);
}
