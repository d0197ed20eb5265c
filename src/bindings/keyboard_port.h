// Keyboard port binding: the library that delivers key events, acquired under PortLibraryName.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/abi.h"
#include "common/late_binding.h"
#include "common/records.h"
#include "common/sibling_interfaces.h"

namespace kt::keyboard_port {

inline constexpr const char* kDefaultFileName = siblings::kKEYLINE.file_name;
inline constexpr const char* kDescription = siblings::kKEYLINE.description;
inline constexpr std::int32_t kCannotLoadError = 3601;
inline constexpr const char* kCannotLoadFormat = "Can not load %s, error=%d";

// What the driver hands the port: the key-event routine (common/abi.h) and the shift-key set (common/records.h).
using ::kt::KeyEventRoutine;
using ::kt::ShiftKeySet;

KT_ENTRY_TABLE(PortEntries, KT_KEYLINE_ENTRIES);

// PortLibraryName: read at every acquisition attempt; no effect once acquired.
void set_library_name(std::string_view name);
const char* library_name();
bool is_loaded();

// Each acquires first; a failed acquisition reports error 3601 (which may
// raise ProcessErrorException) and makes no port call. An entry the library
// does not export is skipped without a report.
void setup_key_event(KeyEventRoutine routine);
void setup_shift_keys(const ShiftKeySet* set);
void reset_key_event();

void initialize();
void finalize();  // releases the library when acquired; empties PortLibraryName

}  // namespace kt::keyboard_port
