// KEYSYNTH.DLL, the reference virtual key generator: the live sink, typed output sent to the focused window.
#pragma once

#include <cstdint>

namespace keysynth {

// A character (8-bit, taken as Latin-1) as one Unicode key stroke, press and
// release, to whichever window has the keyboard focus. False when the
// platform took none of it (no input desktop, or input is blocked).
bool send_character(unsigned char c);

// A virtual key (Enter, Backspace, Esc, or a programmed key without a
// character), press and release, to the focused window.
bool send_virtual_key(std::uint8_t virtual_key);

}  // namespace keysynth
