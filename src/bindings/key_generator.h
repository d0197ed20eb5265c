// Virtual key generator binding: KEYSYNTH.DLL's six stdcall entry points.
#pragma once

#include <cstdint>

#include "common/abi.h"
#include "common/late_binding.h"
#include "common/sibling_interfaces.h"

namespace kt::key_generator {

inline constexpr const char* kFileName = siblings::kKEYSYNTH.file_name;
inline constexpr const char* kDescription = siblings::kKEYSYNTH.description;

// Narrow arguments travel in full 32-bit slots whose upper bits are not
// defined; they are passed through as they came.
using KeyEventFn = siblings::generator::KeyEventFn;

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
