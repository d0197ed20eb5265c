// kbdhost, the demo host: the keyboard as the driver describes it, drawn and checked (plain C++).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kbdhost {

constexpr std::int32_t kPitch = 135;  // layout units per key pitch unless the layout file says otherwise

struct Key {
    std::int32_t id, x, y, width, height;
};

// A keyboard as the loaded driver describes it through GetKeys and FixedZeros,
// with legends from a layout file when one was given.
struct Keyboard {
    std::string driver;     // the loaded driver's file name
    std::vector<Key> keys;  // in the order GetKeys reported them
    bool has_double_zero = false;
    std::int32_t zero_key = -1, double_zero_key = -1;
    std::map<std::int32_t, std::string> legends;  // by KeyId, UTF-8; empty: every key shows its KeyId
    // By KeyId, a key's texts at the layout editor's legend positions (0 top left, 1 bottom left, 2 top
    // right, 3 bottom right, 4 and 5 front left and right, 6 and 7 centre left and right, 8 top centre,
    // 9 centre, 10 bottom centre, 11 front centre; "" where one is empty), for keys with more than one text.
    std::map<std::int32_t, std::vector<std::string>> editor_legends;
    std::int32_t pitch = kPitch;                  // layout units per key pitch, from the layout file

    // The picture's size: the keys' bounding box from (0, 0).
    std::int32_t width() const;
    std::int32_t height() const;
};

std::string hex_id(std::int32_t id);
// The legend printed on a key: the layout file's, else its KeyId ("0x0603").
std::string legend(const Keyboard& kb, std::int32_t key_id);

// The largest layout file read; a larger one is refused.
constexpr std::size_t kMaxLayoutBytes = 1 << 20;
// The layout editor's legend positions on a key.
constexpr std::size_t kEditorLegends = 12;

// The legends of a layout file's text (models/*.json) by KeyId, the driver it names and its pitch
// (layout units per key pitch, 135 unless it says otherwise). False with the reason in error
// when the text is not such a file: UTF-8 with or without a BOM, at most kMaxLayoutBytes.
bool parse_legends(const std::string& text, std::map<std::int32_t, std::string>& legends, std::string& driver,
                   std::string& error, std::int32_t* pitch = nullptr,
                   std::map<std::int32_t, std::vector<std::string>>* editor_legends = nullptr);

// How many terminal columns a UTF-8 text takes: wide characters 2, combining marks 0, others 1.
int display_width(const std::string& text);

// Text, SVG and JSON drawings; legends are UTF-8 text and come out whole in each.
std::string draw_text(const Keyboard& kb);
std::string to_svg(const Keyboard& kb);
std::string to_json(const Keyboard& kb);
// The Keyboard Layout Editor's raw-data JSON: rows of legends and {x,y,w,h}
// properties in key pitches; each key's legends are "<legend>\n<KeyId>" (legend
// positions 0 and 1), what tools/layout/ktlayout.py kle reads back.
std::string to_kle(const Keyboard& kb);

// The checks of the description: one line each, "ok ..." or "FAIL ...".
struct Check {
    bool ok;
    std::string text;
};
std::vector<Check> check(const Keyboard& kb);

}  // namespace kbdhost
