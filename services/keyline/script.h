// KEYLINE.DLL, the reference keyboard port: keystroke scripts (plain C++, no platform headers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keyline {

// One step of a script: a key going down (make), coming up (break), or a pause.
struct Step {
    enum Kind { kMake, kBreak, kPause } kind;
    std::uint16_t code;  // set-1 scan code; two-byte sequences as one number (0xE035, 0x5252)
    std::uint32_t pause_ms;
    int line;
};

struct Script {
    std::vector<Step> steps;
    std::string error;  // "line N: ..." for the first bad line; empty when the script is good
};

// A script is words separated by blanks; '#' starts a comment to the end of
// the line. Line ends, byte-order mark and encodings as every reader takes
// them (kt_service::split_lines).
//   KEY        press and release: a key name or a scan code (0x4F, 0xE035)
//   +KEY       press only (make);  -KEY  release only (break)
//   pause MS   wait MS milliseconds (0 to 60000)
// Key names (case does not matter): A to Z; the keypad's 0 to 9, 00, ".",
// "+", "-", "*", "/" (also Plus, Minus, Times, Divide, Dot); Esc, Backspace
// (BkSp), Enter; the shift keys Shift, RShift, Ctrl, Alt.
Script parse_script(std::string_view text);

// The scan code a key word names: "0x" or "0X" and hexadecimal digits
// (0x1 to 0xFFFF), or a key name; 0 for anything else. Scripts and the live
// source's remap read keys with it.
std::uint16_t key_code(std::string_view word);
// The scan code of a key name, or 0.
std::uint16_t code_of_name(std::string_view name);
// The key name of a scan code, or "" for a code without a name.
std::string name_of_code(std::uint16_t code);

}  // namespace keyline
