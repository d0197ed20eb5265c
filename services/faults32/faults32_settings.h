// FAULTS32.DLL, the reference error service: its settings (plain C++, no platform headers).
#pragma once

#include "settings.h"

namespace faults32 {

// The settings the library knows in FAULTS32.INI, with their defaults.
const kt_service::Schema& settings_schema();

}  // namespace faults32
