// KEYSYNTH.DLL, the reference virtual key generator: turns key events into characters and virtual keys.
//
// A session per handle from Open; a handle is never 0 and its low byte never 0.
// The key table comes from AddKey (scan code -> KeyId). KeyEvent(handle, code,
// value) looks the code up in it; value bit 0 set is a release, clear a press.
// A press types the key's code: the one SetVirtualCode gave its KeyId, or the
// default of its scan code (keypad digits, ".", "+", "-", "*", "/", letters;
// Enter ends the line, Backspace takes back a character, Esc clears the line).
// The double-zero key (scan code 0x5252) types the zero key's (0x52) code twice.
// Shift (0x2A, 0x36), Ctrl (0x1D) and Alt (0x38) are tracked whether or not they
// are in the table; Shift gives capital letters. Every key held down is released
// when the session closes or its mode changes, so that no key sticks.
//
// SetVirtualCode(handle, KeyId, shifted, repeat, spare, code):
//   code     bits 0-7 the character or virtual-key code; bit 29 (0x20000000):
//            the low byte is a character to type, otherwise a virtual key
//            without a character, shown as <VK 0xNN>; bit 30 (0x40000000):
//            fixed, Shift does not change it. 0 gives the key its default back.
//   shifted  the code with Shift held, same layout; 0 = as code.
//   repeat   how many times a press types the code (0 and 1: once); low 8 bits.
//   spare    kept with the key, not used; low 8 bits.
// SetMode(handle, mode), and Open's OpenParam as the first mode:
//   bit 0 capitals without Shift; bit 1 locked: key events are dropped.
// Settings (KEYSYNTH.INI, read at Open): output = console writes each typed
// line to the console, output = none does not, output = live sends every
// character and virtual key to the focused window with the platform's input
// injection (SendInput); trace = console|log shows each key event (key data,
// off by default).
#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/abi.h"
#include "common/sibling_interfaces.h"
#include "live_sink.h"
#include "keysynth_settings.h"
#include "service.h"

namespace {

kt_service::Library g_lib("KEYSYNTH", keysynth::settings_schema);

constexpr std::uint32_t kCharacter = 0x20000000;
constexpr std::uint32_t kFixed = 0x40000000;
constexpr std::uint32_t kModeCapitals = 1, kModeLocked = 2;

struct Program {
    std::uint32_t code, shifted;
    std::uint8_t repeat, spare;
};

// The codes pressed and not released, in a fixed array: a key event allocates nothing.
class Held {
public:
    bool has(std::uint16_t code) const {
        for (unsigned i = 0; i < n_; ++i)
            if (codes_[i] == code) return true;
        return false;
    }
    void insert(std::uint16_t code) {
        if (!has(code) && n_ < kMax) codes_[n_++] = code;
    }
    void erase(std::uint16_t code) {
        for (unsigned i = 0; i < n_; ++i)
            if (codes_[i] == code) {
                codes_[i] = codes_[--n_];
                return;
            }
    }
    void clear() { n_ = 0; }
    const std::uint16_t* begin() const { return codes_; }
    const std::uint16_t* end() const { return codes_ + n_; }

private:
    static constexpr unsigned kMax = 64;
    std::uint16_t codes_[kMax];
    unsigned n_ = 0;
};

enum class Output { kNone, kConsole, kLive };

struct Session {
    std::uint32_t mode = 0;
    std::map<std::uint16_t, std::int32_t> keys;  // scan code -> KeyId
    std::map<std::int32_t, Program> programs;    // KeyId -> its code
    Held held;
    std::string line;                            // the line being typed
    kt_service::Trace trace;                     // of the settings read at Open
    Output output = Output::kNone;
    std::vector<std::string> ended;              // lines ended by this key event, shown after its trace
    bool live_failed = false;                    // the desktop refused live output once
};

std::mutex g_mutex;
std::map<std::uint32_t, Session> g_sessions;  // in the order of opening
std::uint32_t g_next = 1;
// ReadOutput's text: the lines ended since load, each with its '\n', in the order
// they ended, at most kKeptOutput bytes of them. Past that the oldest whole lines
// are dropped (down to three quarters of the bound, so that a drop is rare) and
// counted, so that a till typing all day keeps a fixed amount.
constexpr std::size_t kKeptOutput = 1u << 20;
std::string g_output;
std::uint32_t g_dropped_lines = 0;
std::string g_output_override;  // SetOutput's choice for the next Open

// Live output: a character or virtual key to the focused window.
void send_live(Session& s, bool character, unsigned char c) {
    if (s.output != Output::kLive) return;
    bool sent = character ? keysynth::send_character(c) : keysynth::send_virtual_key(c);
    if (!sent && !s.live_failed) {
        s.live_failed = true;
        g_lib.log(kt_service::strf("live output: the desktop took no input (error %lu)", GetLastError()));
    }
}

bool is_shift(std::uint16_t code) { return code == 0x2A || code == 0x36; }
bool is_modifier(std::uint16_t code) {
    return is_shift(code) || code == 0x1D || code == 0x38 || code == 0xE01D || code == 0xE038;
}
bool shift_held(const Session& s) { return s.held.has(0x2A) || s.held.has(0x36); }

// The default code of a scan code, in SetVirtualCode's layout; 0 for none.
std::uint32_t default_code(std::uint16_t scan) {
    static const char kLetters[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";  // set 1, 0x10 to 0x32
    switch (scan) {
    case 0x52: return kCharacter | '0';
    case 0x4F: return kCharacter | '1';
    case 0x50: return kCharacter | '2';
    case 0x51: return kCharacter | '3';
    case 0x4B: return kCharacter | '4';
    case 0x4C: return kCharacter | '5';
    case 0x4D: return kCharacter | '6';
    case 0x47: return kCharacter | '7';
    case 0x48: return kCharacter | '8';
    case 0x49: return kCharacter | '9';
    case 0x53: return kCharacter | '.';
    case 0x4E: return kCharacter | '+';
    case 0x4A: return kCharacter | '-';
    case 0x37: return kCharacter | '*';
    case 0xE035: return kCharacter | '/';
    case 0x1C: return VK_RETURN;
    case 0x0E: return VK_BACK;
    case 0x01: return VK_ESCAPE;
    }
    if (scan >= 0x10 && scan <= 0x32 && kLetters[scan - 0x10]) return kCharacter | kLetters[scan - 0x10];
    return 0;
}

// Ends the session's line: to the console when that is its output, and to ReadOutput's text whole.
void end_line(Session& s) {
    if (s.output == Output::kConsole) s.ended.push_back("  typed: " + s.line);
    g_output += s.line;
    g_output += '\n';
    s.line.clear();
    if (g_output.size() > kKeptOutput) {
        std::size_t cut = 0;
        while (g_output.size() - cut > kKeptOutput / 4 * 3) {
            cut = g_output.find('\n', cut) + 1;
            ++g_dropped_lines;
        }
        g_output.erase(0, cut);
    }
}

// Types what a press of the key with this scan code types; appends the trace's
// text of it to shown when tracing (null otherwise: nothing is formatted).
void press(Session& s, std::uint16_t scan, std::int32_t key_id, std::string* shown) {
    std::uint32_t code = default_code(scan);
    std::uint8_t repeat = 1;
    auto p = s.programs.find(key_id);
    if (p == s.programs.end() && scan == 0x5252) {
        // The double zero, unless programmed itself: the zero key's code, twice.
        auto zero = s.keys.find(0x52);
        std::int32_t zero_id = zero == s.keys.end() ? -1 : zero->second;
        press(s, 0x52, zero_id, shown);
        press(s, 0x52, zero_id, shown);
        return;
    }
    if (p != s.programs.end()) {
        code = shift_held(s) && p->second.shifted && !(p->second.code & kFixed) ? p->second.shifted : p->second.code;
        repeat = p->second.repeat > 1 ? p->second.repeat : 1;
    }
    for (int i = 0; i < repeat; ++i) {
        unsigned char c = static_cast<unsigned char>(code);
        if (code & kCharacter) {
            bool capital = !(code & kFixed) && (shift_held(s) != ((s.mode & kModeCapitals) != 0));
            if (capital && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            s.line += static_cast<char>(c);
            send_live(s, true, c);
            if (shown) *shown += static_cast<char>(c);
        } else if (code == VK_RETURN) {
            end_line(s);
            send_live(s, false, VK_RETURN);
            if (shown) *shown += "<Enter>";
        } else if (code == VK_BACK) {
            if (!s.line.empty()) s.line.pop_back();
            send_live(s, false, VK_BACK);
            if (shown) *shown += "<Backspace>";
        } else if (code == VK_ESCAPE) {
            s.line.clear();
            send_live(s, false, VK_ESCAPE);
            if (shown) *shown += "<Esc>";
        } else if (code != 0) {
            send_live(s, false, c);
            if (shown) *shown += kt_service::strf("<VK 0x%02X>", c);
        }
    }
}

void release_all(Session& s, const char* why) {
    if (s.trace.on())
        for (std::uint16_t code : s.held) s.trace.write(kt_service::strf("  generator release 0x%04X (%s)", code, why));
    s.held.clear();
}

Session* find(std::uint32_t handle) {
    auto it = g_sessions.find(handle);
    return it == g_sessions.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {

// Open(mode): a new session; its handle.
std::uint32_t KT_STDCALL Open(std::uint32_t open_param) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::uint32_t handle = (g_next++ << 8) | 0x53;  // never 0, low byte never 0
    Session& s = g_sessions[handle];
    s.mode = open_param;
    kt_service::Settings settings = g_lib.read_settings();
    s.trace = g_lib.trace();
    std::string output = g_output_override.empty() ? settings.get("output") : g_output_override;
    s.output = kt_service::same_text(output, "console") ? Output::kConsole
               : kt_service::same_text(output, "live")  ? Output::kLive
                                                        : Output::kNone;
    if (s.trace.on()) s.trace.write(kt_service::strf("  generator Open(0x%X) -> handle 0x%X", open_param, handle));
    return handle;
}

// AddKey(handle, scan code, KeyId): the key with this scan code is KeyId.
void KT_STDCALL AddKey(std::uint32_t handle, std::uint32_t scan_code, std::int32_t key_id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Session* s = find(handle)) s->keys[static_cast<std::uint16_t>(scan_code)] = key_id;
}

void KT_STDCALL SetVirtualCode(std::uint32_t handle, std::int32_t key_id, std::uint32_t shifted, std::uint32_t repeat,
                               std::uint32_t spare, std::uint32_t code) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = find(handle);
    if (!s) return;
    if (code == 0) s->programs.erase(key_id);
    else s->programs[key_id] = {code, shifted, static_cast<std::uint8_t>(repeat), static_cast<std::uint8_t>(spare)};
    if (s->trace.on())
        s->trace.write(kt_service::strf("  generator SetVirtualCode(key 0x%04X, 0x%X, %u, %u, 0x%08X)", key_id, shifted,
                                        repeat & 0xFF, spare & 0xFF, code));
}

void KT_STDCALL SetMode(std::uint32_t handle, std::uint32_t mode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = find(handle);
    if (!s) return;
    release_all(*s, "mode change");
    s->mode = mode;
    if (s->trace.on()) s->trace.write(kt_service::strf("  generator SetMode(0x%X)", mode));
}

// KeyEvent(handle, code, value): the code's low 16 bits, the value's low 8 bits.
// The key path: with tracing off it makes no system call and formats nothing.
void KT_STDCALL KeyEvent(std::uint32_t handle, std::uint32_t code32, std::uint32_t value32) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = find(handle);
    if (!s) return;
    const std::uint16_t code = static_cast<std::uint16_t>(code32);
    const bool released = (value32 & 1) != 0;
    const bool tracing = s->trace.on();
    if (tracing)
        s->trace.write(kt_service::strf("  driver    KeyEvent(handle 0x%X, code 0x%04X, value 0x%02X)", handle, code,
                                        value32 & 0xFF));
    if (s->mode & kModeLocked) return;
    auto key = s->keys.find(code);
    if (key == s->keys.end() && !is_modifier(code)) {
        if (tracing) s->trace.write("  generator (not a key of this keyboard)");
        return;
    }
    if (released) {
        s->held.erase(code);
        return;
    }
    s->held.insert(code);
    if (is_modifier(code)) return;
    if (!tracing) {
        press(*s, code, key->second, nullptr);
    } else {
        std::string typed;
        press(*s, code, key->second, &typed);
        s->trace.write(kt_service::strf("  generator key 0x%04X -> %s", key->second, typed.c_str()));
    }
    // Lines ended by this key come after its own trace line.
    for (const std::string& line : s->ended) g_lib.console(line);
    s->ended.clear();
}

void KT_STDCALL Close(std::uint32_t handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = find(handle);
    if (!s) return;
    release_all(*s, "close");
    if (!s->line.empty()) end_line(*s);  // an unfinished line ends with its session
    for (const std::string& line : s->ended) g_lib.console(line);
    if (s->trace.on()) s->trace.write(kt_service::strf("  generator Close(0x%X)", handle));
    g_sessions.erase(handle);
}

// Optional, for hosts and tests (the driver does not call it): copies what
// has been typed since load, NUL-terminated, into buffer; the full length.
// That is the lines ended so far by every session, each with its '\n', in the
// order they ended (Enter, or Close of a session with an unfinished line), the
// last 1 MiB of them (ReadOutputDropped counts the lines dropped before);
// then the unfinished lines of the open sessions in the order they were
// opened, a '\n' between two of them. A session's text is never mixed into
// another's line.
std::uint32_t KT_STDCALL ReadOutput(char* buffer, std::uint32_t size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string text = g_output;
    bool first = true;
    for (const auto& entry : g_sessions) {
        if (entry.second.line.empty()) continue;
        if (!first) text += '\n';
        text += entry.second.line;
        first = false;
    }
    if (buffer && size) {
        std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::uint32_t>(text.size());
}

// Optional, for hosts: ReadOutputDropped(), stdcall: how many of the oldest
// ended lines ReadOutput no longer holds, since load (it keeps the last 1 MiB).
std::uint32_t KT_STDCALL ReadOutputDropped() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_dropped_lines;
}

// Optional, for hosts: SetOutput(name), stdcall: the output (console, none,
// live) of the sessions opened from now on instead of the settings' one;
// null or "" goes back to the settings.
std::uint32_t KT_STDCALL SetOutput(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_output_override = name ? name : "";
    return 1;
}

// Optional, for hosts that light the keys held down: copies the KeyIds of the
// keyboard's keys that are down now, in every session, into ids (at most
// capacity of them); the number of such keys.
std::uint32_t KT_STDCALL ReadHeldKeys(std::int32_t* ids, std::uint32_t capacity) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::uint32_t n = 0;
    for (const auto& entry : g_sessions) {
        for (std::uint16_t code : entry.second.held) {
            auto key = entry.second.keys.find(code);
            if (key == entry.second.keys.end()) continue;
            if (ids && n < capacity) ids[n] = key->second;
            ++n;
        }
    }
    return n;
}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_KEYSYNTH_ENTRIES)
KT_SIBLING_IMPLEMENTS(KT_KEYSYNTH_CONTROLS)

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_lib.attach(module);
    return TRUE;
}
