// KEYLINE.DLL, the reference keyboard port: plays a keystroke script, or passes on the desktop's keyboard, to the key-event routine on its own thread.
//
// What it sends, per key event, to the routine given to SetupKeyEvent (register
// convention: code in EAX, value in EDX, nothing on the stack, no result):
//   code   the key's set-1 scan code in its make form, two-byte sequences as
//          one number with the first byte in bits 8 to 15 (0x4F, 0xE035, 0x5252)
//   value  bit 0 (1): the key was released (break); 0 for a press (make)
//          bit 1 (2): the code's low byte is in the shift-key set
// Settings (KEYLINE.INI beside the library, read at each SetupKeyEvent, before
// the delivering thread runs: nothing on that thread needs the loader lock,
// which a driver's unload holds while ResetKeyEvent waits for the thread):
//   source = script      script: play the keystroke script; live: the
//                        desktop's keyboard through a low-level hook
//   script = demo.keys   the keystroke script (beside the library unless absolute)
//   key_delay = 40       milliseconds between two events
//   remap = 0xE01C:Enter the live source hands these codes on as others
//   consume = on         live keys go to the routine only, not on to the desktop
//   trace = off          console or log: show every event (key data!)
// The live source ignores events injected by software, so the generator's
// own output does not come back; a shift-key set member held down is passed
// on once, not again with each of the desktop's repeats.
#include <windows.h>

#include <cstring>
#include <string>

#include "common/abi.h"
#include "common/records.h"
#include "common/sibling_interfaces.h"
#include "keyline_settings.h"
#include "live_source.h"
#include "paths.h"
#include "script.h"
#include "service.h"
#include "text_file.h"

namespace {

using kt::KeyEventRoutine;

kt_service::Library g_lib("KEYLINE", keyline::settings_schema);

// g_deliver is held while the routine runs and while the shift set changes;
// ResetKeyEvent takes it once after setting g_stop, so no call is under way
// when it returns and none starts after (the thread tests g_stop under it).
CRITICAL_SECTION g_deliver;
kt::ShiftKeySet g_shift_set;
KeyEventRoutine g_routine = nullptr;
volatile LONG g_stop = 0;
HANDLE g_thread = nullptr;
DWORD g_thread_id = 0;
HANDLE g_wake = nullptr;      // set to cut a pause short when stopping
HANDLE g_finished = nullptr;  // set by the thread after its last event
HANDLE g_started = nullptr;   // set by the thread once it runs its own code
HANDLE g_done = nullptr;      // the script has been played to its end (or there is none)
HANDLE g_go = nullptr;        // clear while a host holds the script back (HoldScript)
std::string g_script_override;
std::string g_source_override;
keyline::LiveSource g_live;
keyline::ShiftState g_live_shift;  // under g_deliver
kt_service::Trace g_trace;         // of the settings of the route under way
CRITICAL_SECTION g_problems_lock;
std::string g_problems;            // what stood in the way of the route set up last, a line each; under the lock

// A problem of the route being set up: logged, and kept for ReadSetupProblems.
void problem(const std::string& line) {
    g_lib.log(line);
    EnterCriticalSection(&g_problems_lock);
    g_problems += (g_problems.empty() ? "" : "\n") + line;
    LeaveCriticalSection(&g_problems_lock);
}

struct Playback {
    keyline::Script script;
    DWORD key_delay;
    HMODULE self;  // the thread's own reference to this library
};
Playback g_playback;

bool stopping() { return InterlockedCompareExchange(&g_stop, 0, 0) != 0; }

// Sleeps, or returns false at once when the route is being stopped.
bool pause(DWORD ms) { return WaitForSingleObject(g_wake, ms) == WAIT_TIMEOUT && !stopping(); }

void deliver(const keyline::Step& step) {
    EnterCriticalSection(&g_deliver);
    if (!stopping() && g_routine) {
        std::uint32_t value = step.kind == keyline::Step::kBreak ? 1 : 0;
        std::uint8_t low = static_cast<std::uint8_t>(step.code);
        if (g_shift_set.bits[low / 8] & (1u << (low % 8))) value |= 2;
        if (g_trace.on())
            g_trace.write(kt_service::strf("  port      %-5s %-7s code 0x%04X value 0x%02X",
                                           value & 1 ? "break" : "make", keyline::name_of_code(step.code).c_str(),
                                           step.code, value));
        g_routine(step.code, value);
    }
    LeaveCriticalSection(&g_deliver);
}

DWORD WINAPI play(void*) {
    SetEvent(g_started);
    HANDLE go_or_stop[2] = {g_go, g_wake};
    WaitForMultipleObjects(2, go_or_stop, FALSE, INFINITE);
    for (const keyline::Step& step : g_playback.script.steps) {
        if (stopping()) break;
        if (step.kind == keyline::Step::kPause) {
            if (!pause(step.pause_ms)) break;
            continue;
        }
        deliver(step);
        if (!pause(g_playback.key_delay)) break;
    }
    // The thread holds its own reference to this library, so the code it runs
    // stays mapped even when the library is freed while the thread ends.
    HMODULE self = g_playback.self;
    SetEvent(g_done);
    SetEvent(g_finished);
    FreeLibraryAndExitThread(self, 0);
}

// A key event from the live source, on its delivery thread.
void deliver_live(std::uint16_t code, bool released) {
    EnterCriticalSection(&g_deliver);
    std::uint32_t value = 0;
    if (!stopping() && g_routine && g_live_shift.event(code, released, g_shift_set.bits, value)) {
        if (g_trace.on())
            g_trace.write(kt_service::strf("  port      %-5s %-7s code 0x%04X value 0x%02X",
                                           released ? "break" : "make", keyline::name_of_code(code).c_str(), code,
                                           value));
        g_routine(code, value);
    }
    LeaveCriticalSection(&g_deliver);
}

void stop_live() {
    InterlockedExchange(&g_stop, 1);
    if (!g_live.on_own_thread()) {
        EnterCriticalSection(&g_deliver);  // waits for a call under way
        g_routine = nullptr;
        LeaveCriticalSection(&g_deliver);
    }
    g_live.stop();  // from the routine itself: the delivery thread ends after it
    SetEvent(g_done);
}

void stop_route() {
    if (g_live.running()) {
        stop_live();
        return;
    }
    if (!g_thread) {
        g_routine = nullptr;
        return;
    }
    InterlockedExchange(&g_stop, 1);
    SetEvent(g_wake);
    if (GetCurrentThreadId() == g_thread_id) return;  // called from the routine: the thread ends after it
    EnterCriticalSection(&g_deliver);  // waits for a call under way
    g_routine = nullptr;
    LeaveCriticalSection(&g_deliver);
    // The thread's last act before it ends; waiting for the thread handle
    // itself would deadlock when this runs inside a library's unload.
    WaitForSingleObject(g_finished, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
}

std::string script_path(const kt_service::Settings& settings) {
    if (!g_script_override.empty()) return g_script_override;
    return keyline::script_file(settings, g_lib.folder());
}

keyline::Script load_script(const std::string& path) {
    keyline::Script script;
    if (path.empty()) return script;
    kt_service::TextFile file = kt_service::read_text_file(path);
    if (file.status != kt_service::TextFile::kRead) {
        script.error = "cannot be read: " + file.reason;
        return script;
    }
    return keyline::parse_script(file.text);
}

// The route the settings ask for, read as SetupKeyEvent reads it, with what
// stands in its way (each problem logged once, when it is found).
struct Plan {
    kt_service::Settings settings;
    bool live = false;
    std::string path;  // the script's, for a script
    keyline::Script script;
    std::string problems;  // a line each
};

void add_line(std::string& lines, const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; }

Plan plan_route() {
    Plan plan;
    plan.settings = g_lib.read_settings();
    for (const kt_service::Problem& p : plan.settings.problems) add_line(plan.problems, p.text());  // logged by the reader
    if (!plan.settings.found && plan.settings.problems.empty())
        g_lib.log("no KEYLINE.INI beside the library: the defaults apply");
    std::string source = g_source_override.empty() ? plan.settings.get("source") : g_source_override;
    plan.live = kt_service::same_text(source, "live");
    if (plan.live) return plan;
    if (!kt_service::same_text(source, "script")) {
        std::string line = "source " + source + " is neither script nor live: playing the script";
        g_lib.log(line);
        add_line(plan.problems, line);
    }
    plan.path = script_path(plan.settings);
    plan.script = load_script(plan.path);
    if (!plan.script.error.empty()) {
        std::string line = "script " + plan.path + " " + plan.script.error;
        g_lib.log(line);
        add_line(plan.problems, line);
    }
    return plan;
}

std::uint32_t copy_out(const std::string& text, char* buffer, std::uint32_t size) {
    if (buffer && size) {
        std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::uint32_t>(text.size());
}

}  // namespace

extern "C" {

// SetupKeyEvent(routine), stdcall: ends a route set up before, then plays
// the script to routine on a thread of its own. A null routine only ends
// the route. A bad script is logged with its line and plays nothing.
void KT_STDCALL SetupKeyEvent(KeyEventRoutine routine) {
    stop_route();
    ResetEvent(g_done);
    EnterCriticalSection(&g_problems_lock);
    g_problems.clear();
    LeaveCriticalSection(&g_problems_lock);
    if (!routine) {
        SetEvent(g_done);
        return;
    }
    Plan plan = plan_route();
    const kt_service::Settings& settings = plan.settings;
    EnterCriticalSection(&g_problems_lock);
    g_problems = plan.problems;
    LeaveCriticalSection(&g_problems_lock);
    g_trace = g_lib.trace();
    if (plan.live) {
        keyline::LiveOptions options;
        options.map = keyline::parse_key_map(settings.get("remap"));  // checked by the reader
        options.consume = settings.flag("consume", true);
        EnterCriticalSection(&g_deliver);
        g_live_shift.clear();
        g_routine = routine;
        LeaveCriticalSection(&g_deliver);
        InterlockedExchange(&g_stop, 0);
        std::string error;
        if (!g_live.start(options, deliver_live, error)) {
            g_routine = nullptr;
            SetEvent(g_done);
            problem("live source: " + error);
        }
        return;
    }
    g_playback.key_delay = static_cast<DWORD>(std::strtoul(settings.get("key_delay").c_str(), nullptr, 10));
    g_playback.script = std::move(plan.script);

    g_routine = routine;
    InterlockedExchange(&g_stop, 0);
    ResetEvent(g_wake);
    ResetEvent(g_finished);
    HMODULE self = nullptr;  // the thread's own reference, given back by FreeLibraryAndExitThread
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&play), &self);
    g_playback.self = self;
    g_thread = CreateThread(nullptr, 0, play, nullptr, 0, &g_thread_id);
    if (!g_thread) {
        FreeLibrary(self);
        g_routine = nullptr;
        SetEvent(g_done);
        problem(kt_service::strf("cannot start the event thread, error %lu", GetLastError()));
        return;
    }
    // A new thread passes the loader lock before it runs its own code. Return
    // only after that, so that a ResetKeyEvent from a library's unload (which
    // holds the loader lock) never waits for a thread still starting up.
    WaitForSingleObject(g_started, INFINITE);
}

// SetupShiftKeys(set) in the register convention, the set's address in EAX:
// a copy of the 32-byte set (null: no shift keys) marks the events of its members.
void KT_REGCALL SetupShiftKeys(const kt::ShiftKeySet* set) {
    EnterCriticalSection(&g_deliver);
    g_shift_set = set ? *set : kt::ShiftKeySet{};
    LeaveCriticalSection(&g_deliver);
}

// ResetKeyEvent(): stops delivery and waits for the thread's last event, so
// that no event arrives after it returns.
void ResetKeyEvent() { stop_route(); }

// This port has one event source at a time, the script or the desktop's
// keyboard: it takes no further devices.
std::uint32_t KT_STDCALL AddInputDevice() { return 0; }
std::uint32_t KT_STDCALL DelInputDevice() { return 0; }

// Optional, for hosts and tests (the driver does not call them):
// SetScriptFile(path), stdcall: the script of the next SetupKeyEvent instead
// of the one in the settings; null or "" goes back to the settings.
std::uint32_t KT_STDCALL SetScriptFile(const char* path) {
    g_script_override = path ? kt_service::utf8_from_ansi(path) : "";
    return 1;
}

// HoldScript(hold), stdcall: nonzero keeps a script from playing its first
// event until HoldScript(0), so that a host can finish its own work on the
// session first; stopping the route ends a held script at once.
std::uint32_t KT_STDCALL HoldScript(std::uint32_t hold) {
    if (hold) ResetEvent(g_go);
    else SetEvent(g_go);
    return 1;
}

// SetSource(name), stdcall: the source (script or live) of the next
// SetupKeyEvent instead of the one in the settings; null or "" goes back to
// the settings.
std::uint32_t KT_STDCALL SetSource(const char* name) {
    g_source_override = name ? name : "";
    return 1;
}

// ReadSetupProblems(buffer, size), stdcall: what stood in the way of the
// route the last SetupKeyEvent set up, one line each with LF between: every
// problem of KEYLINE.INI (that setting kept its default), a script that was
// refused (it plays nothing), a live source that could not start. Copied
// NUL-terminated into buffer (cut to size); the full length, 0 when the route
// is as configured. A host calls it after the driver's Init to fail at once
// instead of typing nothing.
std::uint32_t KT_STDCALL ReadSetupProblems(char* buffer, std::uint32_t size) {
    EnterCriticalSection(&g_problems_lock);
    std::string text = g_problems;
    LeaveCriticalSection(&g_problems_lock);
    return copy_out(text, buffer, size);
}

// CheckSetup(buffer, size), stdcall: reads KEYLINE.INI and the script as the
// next SetupKeyEvent would, starts nothing, and copies what would stand in
// the way of that route as ReadSetupProblems does (a live source is not
// started, so its hook is not tried). For a host that checks a folder (doctor)
// with the very port the driver would load.
std::uint32_t KT_STDCALL CheckSetup(char* buffer, std::uint32_t size) { return copy_out(plan_route().problems, buffer, size); }

// WaitScriptDone(timeout_ms), stdcall: True once the script has been played
// to its end or the route was stopped.
std::uint32_t KT_STDCALL WaitScriptDone(std::uint32_t timeout_ms) {
    return WaitForSingleObject(g_done, timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_KEYLINE_ENTRIES)
KT_SIBLING_IMPLEMENTS(KT_KEYLINE_CONTROLS)

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_lib.attach(module);
        InitializeCriticalSection(&g_deliver);
        InitializeCriticalSection(&g_problems_lock);
        g_wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        g_finished = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        g_started = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        g_done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        g_go = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    }
    return TRUE;
}
