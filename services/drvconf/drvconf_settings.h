// DRVCONF.DLL, the reference driver parameters provider: its settings (plain C++, no platform headers).
#pragma once

#include "settings.h"

namespace drvconf {

// The settings the library knows in DRVCONF.INI, with their defaults.
const kt_service::Schema& settings_schema();

}  // namespace drvconf
