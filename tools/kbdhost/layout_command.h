// kbdhost, the demo host: the keyboard a loaded driver describes, and the layout command.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "layout.h"

namespace kbdhost {

// The legends of --legends, read once before the driver is loaded.
struct Legends {
    std::string path;  // empty: none given, each key shows its KeyId
    std::map<std::int32_t, std::string> by_key;
    std::map<std::int32_t, std::vector<std::string>> editor_legends;  // texts at the editor's positions
    std::string driver;  // the driver the layout file is for
    std::int32_t pitch = kPitch;  // its layout units per key pitch, for the drawings
};

// False, with the reason on stderr, when the file given cannot be used.
bool read_legends(const std::string& path, Legends& legends);

// The keyboard as the loaded driver reports it through GetKeys and FixedZeros,
// with the legends; a warning on stderr when they are another driver's.
Keyboard describe(const Driver& driver, const Legends& legends);

// layout FORMAT: the keyboard in that format on stdout. heading: first a line
// naming the driver and its number of keys (the demo's drawing).
int cmd_layout(const std::string& driver_path, const Legends& legends, const std::string& format_name,
               bool heading = false);

}  // namespace kbdhost
