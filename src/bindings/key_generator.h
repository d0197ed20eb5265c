// Virtual key generator binding: KEYSYNTH.DLL's six stdcall entry points.
#pragma once

#include <cstdint>

#include "common/abi.h"
#include "common/late_binding.h"

namespace kt::key_generator {

inline constexpr const char* kFileName = "KEYSYNTH.DLL";
inline constexpr const char* kDescription = "Virtual key generator for keyboard";

// Narrow arguments travel in full 32-bit slots whose upper bits are not
// defined; they are passed through as they came, and the generator reads only
// the low 8 or 16 bits.
using OpenFn = std::uint32_t(KT_STDCALL*)(std::uint32_t open_param);
using AddKeyFn = void(KT_STDCALL*)(std::uint32_t handle, std::int32_t scan_code, std::int32_t key_id);
using SetVirtualCodeFn = void(KT_STDCALL*)(std::uint32_t handle, std::int32_t key_id, std::uint32_t value1,
                                           std::uint32_t byte1, std::uint32_t byte2, std::uint32_t value2);
using SetModeFn = void(KT_STDCALL*)(std::uint32_t handle, std::uint32_t mode);
using KeyEventFn = void(KT_STDCALL*)(std::uint32_t handle, std::uint32_t code16, std::uint32_t value8);
using CloseFn = void(KT_STDCALL*)(std::uint32_t handle);

#define KT_KEYSYNTH_ENTRIES(X)         \
    X(Open, OpenFn)                    \
    X(AddKey, AddKeyFn)                \
    X(SetVirtualCode, SetVirtualCodeFn) \
    X(SetMode, SetModeFn)              \
    X(KeyEvent, KeyEventFn)            \
    X(Close, CloseFn)
KT_ENTRY_TABLE(GeneratorEntries, KT_KEYSYNTH_ENTRIES);

// Only Open acquires. An operation whose entry is not bound makes no call:
// Open then answers 0, the others just return.
std::uint32_t open(std::uint32_t open_param);
void add_key(std::uint32_t handle, std::int32_t scan_code, std::int32_t key_id);
void set_virtual_code(std::uint32_t handle, std::int32_t key_id, std::uint32_t value1, std::uint32_t byte1,
                      std::uint32_t byte2, std::uint32_t value2);
void set_mode(std::uint32_t handle, std::uint32_t mode);
void close(std::uint32_t handle);

// The bound KeyEvent entry, null until bound. Key events do not go through an
// operation here: the session's relay jumps to this entry (session.cpp).
KeyEventFn key_event_entry();

void initialize();
void finalize();

}  // namespace kt::key_generator
