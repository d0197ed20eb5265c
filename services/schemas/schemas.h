// Reference sibling libraries: every library's settings by its short name, for hosts that check a folder.
#pragma once

#include <string>

#include "settings.h"

namespace kt_service {

// The settings schema of each reference library by its short name ("KEYLINE"); empty for an unknown name.
const Schema& schema_of(const std::string& library);

}  // namespace kt_service
