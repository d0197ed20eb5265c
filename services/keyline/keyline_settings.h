// KEYLINE.DLL, the reference keyboard port: its settings (plain C++, no platform headers).
#pragma once

#include "settings.h"

namespace keyline {

// The settings the library knows in KEYLINE.INI, with their defaults.
const kt_service::Schema& settings_schema();

// The file the setting script names: as given when absolute (a drive, or a
// leading slash or backslash), otherwise in folder (the library's own, with
// its trailing separator); empty for a relative name without a folder.
std::string script_file(const kt_service::Settings& settings, const std::string& folder);

}  // namespace keyline
