// KEYLINE.DLL, the reference keyboard port: the live source's key translation (plain C++, no platform headers).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace keyline {

// The set-1 code of a key event as a desktop's low-level hook reports it:
// its scan code, its extended flag and its virtual key. Extended keys get the
// E0 prefix (keypad Enter 0xE01C, keypad / 0xE035). Num Lock (virtual key
// 0x90) is reported as extended although its code is the plain 0x45. 0 for an
// event without a scan code (a character typed by software).
std::uint16_t live_code(std::uint32_t scan, bool extended, std::uint32_t virtual_key);

// Codes the live source hands on as other codes, so that a desktop keyboard can
// stand in for keys it lacks: "FROM:TO FROM:TO ...", each side a scan code
// (0xE052) or a key name of the script (Enter, 00).
struct KeyMap {
    std::map<std::uint16_t, std::uint16_t> to;
    std::string error;  // the first bad pair; empty when the text is good

    std::uint16_t apply(std::uint16_t code) const {
        auto it = to.find(code);
        return it == to.end() ? code : it->second;
    }
};
KeyMap parse_key_map(std::string_view text);

// The modifier state of the shift-key set's members: which of them are down.
// A desktop repeats a key that is held; a member that is already down is not
// pressed again, so a held shift key is one press until its release.
class ShiftState {
public:
    // Whether to hand the event on; value gets bit 0 for a release and bit 1
    // when the code's low byte is in set (32 bytes, code n at bit n%8 of byte n/8).
    bool event(std::uint16_t code, bool released, const std::uint8_t* set, std::uint32_t& value);
    bool held(std::uint16_t code) const { return held_.count(code) != 0; }
    void clear() { held_.clear(); }

private:
    std::set<std::uint16_t> held_;
};

}  // namespace keyline
