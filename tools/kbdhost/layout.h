// kbdhost, the demo host: the keyboard as the driver describes it, drawn and checked (plain C++).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kbdhost {

struct Key {
    std::int32_t id, x, y, width, height;
};

struct Keyboard {
    std::vector<Key> keys;  // in the order GetKeys reported them
    bool has_double_zero = false;
    std::int32_t zero_key = -1, double_zero_key = -1;
};

constexpr std::int32_t kPitch = 135;
constexpr std::int32_t kWidth = 4 * kPitch, kHeight = 8 * kPitch;  // the keyboard's outline

// The legend printed on the key with this KeyId ("?" for an unknown one).
std::string legend(std::int32_t key_id);

std::string draw_text(const Keyboard& kb);
std::string to_svg(const Keyboard& kb);
std::string to_json(const Keyboard& kb);
// The Keyboard Layout Editor's raw-data JSON: rows of legends and {x,y,w,h}
// properties in key pitches; each legend is "<legend>\n<KeyId>".
std::string to_kle(const Keyboard& kb);

// The checks of the description: one line each, "ok ..." or "FAIL ...".
struct Check {
    bool ok;
    std::string text;
};
std::vector<Check> check(const Keyboard& kb);

}  // namespace kbdhost
