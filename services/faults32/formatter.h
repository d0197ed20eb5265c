// FAULTS32.DLL, the reference error service: the message formatter (plain C++, no platform headers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/records.h"

namespace faults32 {

// One element of an argument array, as the driver sends it.
using FormatArgument = kt::FormatArgument;

constexpr std::size_t kMaxMessage = 255;

// Formats text with arguments[0..high_index] into at most 255 characters.
//
// Placeholders: %d (integer, signed), %u (integer, unsigned), %x / %X
// (integer, hexadecimal), %s (string), %% (a percent sign). Each placeholder
// takes the next argument. A placeholder with no argument left shows as
// "<missing %d>", one whose argument has another tag as "<bad %d>" (the
// argument is used up). Any other character after '%' is copied as it stands.
// No argument past high_index is read; a null array counts as empty. A string
// argument is read up to its NUL, and never further than the message has room.
std::string format_message(std::string_view text, const FormatArgument* arguments, std::int32_t high_index);

}  // namespace faults32
