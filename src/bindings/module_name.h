// The driver module's own file name, the key of every driver parameters request.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_text.h"

namespace kt {

// The part of a path after its last backslash; the whole path without one.
// Only the backslash separates: a slash or a colon does not.
std::string_view file_name_part(std::string_view path);

// The file name of the module that holds the driver's code, at most 255
// characters; empty when the platform gives no name.
ShortText module_self_name();

// The module handle for the base address of the driver's code: the base
// itself from system version 4 on, otherwise found in the module records.
std::uintptr_t resolve_module_handle(std::uintptr_t base);

}  // namespace kt
