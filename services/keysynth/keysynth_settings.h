// KEYSYNTH.DLL, the reference virtual key generator: its settings (plain C++, no platform headers).
#pragma once

#include "settings.h"

namespace keysynth {

// The settings the library knows in KEYSYNTH.INI, with their defaults.
const kt_service::Schema& settings_schema();

}  // namespace keysynth
