// kbdhost, the demo host: the live window, the keyboard drawn with its keys down lit and the text typed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout.h"

namespace kbdhost {

struct LiveView {
    const Keyboard* keyboard = nullptr;
    // The KeyIds of the keys down now; asked several times a second.
    std::vector<std::int32_t> (*keys_down)() = nullptr;
    std::uint32_t close_after_ms = 0;  // 0: open until its Close button or the window is closed
    std::function<void()> shown;       // called once the window is on the screen
};

// Shows the window, with the keyboard focus in its text field so that what
// the generator sends to the focused window lands there, and runs it until
// it is closed. True and the text the field holds at the end (lines end in
// "\r\n"), or false and why the window could not run.
bool run_live_window(const LiveView& view, std::string& text, std::string& problem);

}  // namespace kbdhost
