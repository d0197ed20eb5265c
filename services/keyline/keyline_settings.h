// KEYLINE.DLL, the reference keyboard port: its settings (plain C++, no platform headers).
#pragma once

#include "settings.h"

namespace keyline {

// The settings the library knows in KEYLINE.INI, with their defaults.
const kt_service::Schema& settings_schema();

}  // namespace keyline
