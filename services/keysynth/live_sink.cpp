// KEYSYNTH.DLL, the reference virtual key generator: the live sink's input injection.
#include "live_sink.h"

#include <windows.h>

namespace keysynth {

namespace {

// Press and release in one SendInput call, so that nothing the desktop
// receives meanwhile comes between them.
bool send_pair(WORD virtual_key, WORD scan, DWORD flags) {
    INPUT in[2] = {};
    for (int i = 0; i < 2; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = virtual_key;
        in[i].ki.wScan = scan;
        in[i].ki.dwFlags = flags | (i ? KEYEVENTF_KEYUP : 0);
    }
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

}  // namespace

bool send_character(unsigned char c) { return send_pair(0, c, KEYEVENTF_UNICODE); }

bool send_virtual_key(std::uint8_t virtual_key) {
    WORD scan = static_cast<WORD>(MapVirtualKeyA(virtual_key, MAPVK_VK_TO_VSC));
    return send_pair(virtual_key, scan, 0);
}

}  // namespace keysynth
