// kbdhost, the demo host: run, a session opened and a script or the live keyboard typed.
#include "run.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/abi.h"
#include "common/library_search.h"
#include "common/sibling_interfaces.h"
#include "crash_report.h"
#include "exit_codes.h"
#include "k_tolmar_errors.h"
#include "live_window.h"
#include "modreg.h"
#include "output.h"
#include "paths.h"
#include "script.h"
#include "session_settings.h"
#include "text_file.h"

namespace kbdhost {
namespace {

namespace port = kt::siblings::port;
namespace generator = kt::siblings::generator;

// Prints typed text a line at a time; each line break stands as [Enter].
void print_text(const char* heading, const std::string& text, const std::string& line_break) {
    out(heading);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(line_break, start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out("  " + line + (end == std::string::npos ? "" : "  [Enter]"));
        start = end == std::string::npos ? text.size() : end + line_break.size();
    }
    if (text.empty()) out("  (nothing)");
}

std::vector<std::int32_t> keys_down() {
    static auto read = entry<generator::ReadHeldKeysFn>(GetModuleHandleA("KEYSYNTH.DLL"), "ReadHeldKeys");
    std::vector<std::int32_t> ids(32);
    if (!read) return {};
    ids.resize(std::min<std::uint32_t>(read(ids.data(), 32), 32));
    return ids;
}

std::string typed_text() {
    auto read = entry<generator::ReadOutputFn>(GetModuleHandleA("KEYSYNTH.DLL"), "ReadOutput");
    if (!read) return "";
    std::vector<char> buffer(read(nullptr, 0) + 1);
    read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    return buffer.data();
}

// Which libraries the session found, and how: the registry's records, or plain loads.
// Only the reference registry's records have the layout of LibraryInfo: it says
// so through GetRecordLayout; another registry's records are not read.
void show_libraries(const std::string& port) {
    HMODULE registry = GetModuleHandleA("MODREG.DLL");
    auto count = entry<kt::siblings::registry::GetDLLCountFn>(registry, "GetDLLCount");
    auto info = entry<kt::siblings::registry::GetDLLInfoFn>(registry, "GetDLLInfo");
    auto layout = entry<kt::siblings::registry::GetRecordLayoutFn>(registry, "GetRecordLayout");
    if (registry && !(layout && layout() == kRecordLayout)) {
        out("  through the library registry MODREG.DLL (not the reference one: its records are its own)");
        return;
    }
    // A library the registry has a record of came through it; one loaded without a record, by plain loads.
    std::vector<std::string> recorded;
    if (count && info) {
        for (std::int32_t i = 0, n = count(); i < n; ++i) {
            auto r = static_cast<const LibraryInfo*>(info(i));  // the reference registry's records
            if (!r || !r->module) continue;
            if (recorded.empty()) out("  through the library registry MODREG.DLL:");
            out(format("    %-13s %-36.*s %s", r->file_name, r->description[0],
                       reinterpret_cast<const char*>(r->description + 1), r->path));
            recorded.push_back(module_path(reinterpret_cast<HMODULE>(r->module)));
        }
    }
    bool heading = false;
    for (const std::string& name : {std::string("KEYSYNTH.DLL"), std::string("DRVCONF.DLL"), port}) {
        HMODULE m = GetModuleHandleA(name.substr(name.find_last_of("\\/") + 1).c_str());
        std::string path = m ? module_path(m) : "(not loaded)";
        if (m && std::find(recorded.begin(), recorded.end(), path) != recorded.end()) continue;
        if (!heading)
            out(registry ? "  not through the registry: loaded by the search rule, beside the driver first:"
                         : "  no library registry: loaded by the search rule, beside the driver first:");
        heading = true;
        out(format("    %-13s %s", name.c_str(), path.c_str()));
    }
}

// Reads and checks a keystroke script before the session opens.
int check_script(const std::string& path) {
    kt_service::TextFile file = kt_service::read_text_file(path);
    if (file.status != kt_service::TextFile::kRead) {
        err(format("cannot read the script %s: %s", path.c_str(), file.reason.c_str()));
        return kBadFile;
    }
    keyline::Script script = keyline::parse_script(file.text);
    if (!script.error.empty()) {
        err(format("the script %s %s", path.c_str(), script.error.c_str()));
        return kBadFile;
    }
    return kOk;
}

// The port library the driver will choose: the provider's answer, as the driver asks it.
std::string chosen_port(Driver& d, std::uint32_t device) {
    std::string port = "KEYLINE.DLL", answer;
    HMODULE provider = d.hold("DRVCONF.DLL");
    if (provider && ask_provider(provider, d.name(), device, answer)) {
        port = answer;
        out(format("  DRVCONF.DLL answers for %s, device %u: port library %s", d.name().c_str(), device, port.c_str()));
    } else if (provider) {
        out(format("  DRVCONF.DLL has no answer for %s, device %u: the port library stays %s", d.name().c_str(), device,
                   port.c_str()));
    } else {
        out(format("  no DRVCONF.DLL: the port library stays %s", port.c_str()));
    }
    return port;
}

// The port the driver will get (the same module, held here) and what this run sets in it.
struct Port {
    std::string name;
    HMODULE module = nullptr;
    DWORD error = 0;  // why it did not load
    bool is_port = false;
    port::WaitScriptDoneFn wait_done = nullptr;
    port::HoldScriptFn hold = nullptr;  // the script waits until the session is open and its heading is out
};

Port prepare_port(Driver& d, const Invocation& inv) {
    Port p;
    p.name = chosen_port(d, inv.device);
    p.module = d.hold(p.name);
    p.error = p.module ? 0 : GetLastError();
    p.is_port = p.module && GetProcAddress(p.module, "SetupKeyEvent");
    p.wait_done = entry<port::WaitScriptDoneFn>(p.module, "WaitScriptDone");
    p.hold = entry<port::HoldScriptFn>(p.module, "HoldScript");
    // The lines come in the order things happen: the script holds until the session's heading is out.
    if (p.hold) p.hold(1);
    if (!inv.script.empty() && p.is_port) {
        // The script named and no other source, whatever the settings choose.
        auto set_source = entry<port::SetSourceFn>(p.module, "SetSource");
        std::string ansi;  // the entry takes 8-bit text in the ANSI code page
        auto set_script = entry<port::SetScriptFileFn>(p.module, "SetScriptFile");
        if (!set_script) err(format("warning: %s cannot be given a script; it plays its own", p.name.c_str()));
        else if (!kt_service::ansi_from_utf8(inv.script, ansi))
            err(format("warning: %s cannot be given the script %s, whose path the ANSI code page cannot spell; it "
                       "plays its own", p.name.c_str(), inv.script.c_str()));
        else set_script(ansi.c_str());
        if (set_source) set_source("script");
    }
    if (inv.live && p.is_port) {
        // The live source and the live output for this run, whatever the settings files say.
        auto set_source = entry<port::SetSourceFn>(p.module, "SetSource");
        auto set_output = entry<generator::SetOutputFn>(d.hold("KEYSYNTH.DLL"), "SetOutput");
        if (set_source) set_source("live");
        else err(format("warning: %s cannot be switched to the live keyboard; it uses its settings", p.name.c_str()));
        if (set_output) set_output("live");
        else err("warning: KEYSYNTH.DLL cannot be switched to live output; it uses its settings");
    }
    return p;
}

// The settings of the libraries this session uses, each beside its library,
// and what the port will play: kBadFile, each reason on stderr, when a setting
// cannot apply or the port's own script cannot play; the choices stated when
// the command line overrides the settings.
int check_session_files(Driver& d, const Port& port, const Invocation& inv) {
    auto folder_of_file = [&](const char* file) {
        kt::library_search::Resolution r = kt::library_search::resolve(widen(d.folder), file);
        return r.found >= 0 ? folder_of(narrow(r.tried[r.found].path)) : d.folder;
    };
    HMODULE error_service = GetModuleHandleA(kt::siblings::kFAULTS32.file_name);
    const LibrarySettings all[] = {
        read_library_settings("FAULTS32", error_service ? folder_of(module_path(error_service)) : d.folder),
        read_library_settings("KEYLINE", port.module ? folder_of(module_path(port.module)) : d.folder),
        read_library_settings("KEYSYNTH", folder_of_file(kt::siblings::kKEYSYNTH.file_name)),
        read_library_settings("DRVCONF", folder_of_file(kt::siblings::kDRVCONF.file_name)),
    };
    bool good = true;
    for (const LibrarySettings& s : all)
        for (const std::string& line : s.problems()) err(line), good = false;
    // Only the reference port reads KEYLINE.INI and can be told its source; it
    // answers itself what would stand in the way of the route this run sets up.
    const LibrarySettings& settings = all[1];
    if (port.is_port && entry<port::SetSourceFn>(port.module, "SetSource")) {
        const std::string file = settings.folder + "KEYLINE.INI";
        bool live = kt_service::same_text(settings.settings.get("source"), "live");
        if (!inv.script.empty() && live)
            out(format("  %s sets source = live: --script plays %s in its place", file.c_str(), inv.script.c_str()));
        if (inv.script.empty() && !inv.live && live) {
            err(format("%s sets source = live, and run types a script: run --live takes the desktop's keyboard, "
                       "run --script FILE plays a script",
                       file.c_str()));
            good = false;
        }
        if (auto check = entry<port::CheckSetupFn>(port.module, "CheckSetup"); check && !live && !inv.live) {
            std::vector<char> text(check(nullptr, 0) + 1);
            check(text.data(), static_cast<std::uint32_t>(text.size()));
            std::string problems(text.data());
            // The settings' own lines are said above, with their file's path.
            for (std::size_t at = 0, end; at < problems.size(); at = end + 1) {
                end = problems.find('\n', at);
                if (end == std::string::npos) end = problems.size();
                std::string line = problems.substr(at, end - at);
                if (line.empty() || line.compare(0, 12, "KEYLINE.INI ") == 0) continue;
                err(format("%s: %s", port.name.c_str(), line.c_str()));
                good = false;
            }
        }
    }
    if (good) return kOk;
    err("the settings above cannot apply: no session was opened");
    return kBadFile;
}

// Init or InitDevice; kOk once a session is open that keys can reach.
int open_session(Driver& d, const Port& port, std::uint32_t device) {
    bool opened = false, raised = false;
    std::string raised_text;
    try {
        CallUnderWay call(device ? "the driver's InitDevice" : "the driver's Init");
        opened = device ? d.calls.InitDevice(device, 0) != 0 : d.calls.Init(0) != 0;
    } catch (ktolmar::ProcessErrorException& e) {
        raised_text = format("error %d: %s", e.Code, e.message());
        raised = true;
    }
    // Only now, with the handler over: the exception's destructor is the driver's code.
    if (raised) {
        err("the session raised ProcessErrorException: " + raised_text + " (kbdhost doctor shows what is missing)");
        return kRaised;
    }
    out(std::string("  Init: ") + (opened ? "the session is open" : "False: the generator gave no session"));
    show_libraries(port.name);
    if (!opened) {
        err("no session: Init returned False (the generator KEYSYNTH.DLL gave no session handle)");
        return kNoKeys;
    }
    if (!port.is_port) {
        err(format("no key can reach the session: the port library %s %s", port.name.c_str(),
                   port.module ? "exports no SetupKeyEvent: it is not a keyboard port"
                               : ("cannot be loaded: " + system_error(port.error)).c_str()));
        return kNoKeys;
    }
    return kOk;
}

int play_live(Driver& d, const Legends& legends, const Port& port, const Invocation& inv) {
    // A live source that could not start (no desktop to hook) has ended its route at once.
    if (port.wait_done && port.wait_done(0)) {
        err(format("the live keyboard could not start in %s (its log, %s.LOG beside it, says why)", port.name.c_str(),
                   port.name.substr(0, port.name.rfind('.')).c_str()));
        return kLiveFailed;
    }
    Keyboard kb = describe(d, legends);
    LiveView view;
    view.keyboard = &kb;
    view.keys_down = keys_down;
    view.close_after_ms = inv.seconds * 1000;
    view.shown = [&port] {
        out("Typing on the desktop's keyboard into the window (close it to end)");
        if (port.hold) port.hold(0);
    };
    std::string shown, problem;
    bool shown_ok;
    {
        CallUnderWay call("the live window (the port's hook thread drives the driver and the generator)");
        shown_ok = run_live_window(view, shown, problem);
    }
    d.unload();
    if (!shown_ok) {
        err("the live window could not run: " + problem);
        return kLiveFailed;
    }
    print_text("Text in the window:", shown, "\r\n");
    return kOk;
}

// Unloads the driver once typing is under way; the generator, held by d,
// can still be read after the unload.
int stop_early(Driver& d) {
    d.hold("KEYSYNTH.DLL");
    for (int i = 0; i < 500 && typed_text().empty(); ++i) Sleep(10);
    std::size_t before = typed_text().size();
    d.unload();  // the port's ResetKeyEvent, then the generator's Close
    std::string at_unload = typed_text();
    Sleep(500);
    if (typed_text() != at_unload) {
        err("a key event arrived after the port's ResetKeyEvent returned");
        return kEventAfterReset;
    }
    out(format("Unloaded while typing (%u characters typed before the stop): no key event after ResetKeyEvent",
               static_cast<unsigned>(before)));
    return kOk;
}

// Waits for the script's end, saying on stderr every few seconds that it
// still plays; false when timeout_s (0: none) passed first.
bool wait_for_script(const Port& port, std::uint32_t timeout_s) {
    if (!port.wait_done) {
        Sleep(2000);  // a port that cannot tell when its script ends: what it typed in two seconds
        return true;
    }
    const DWORD slice = 10000, start = GetTickCount();
    const unsigned long long limit = timeout_s * 1000ull;
    for (;;) {
        unsigned long long elapsed = GetTickCount() - start;
        DWORD wait = limit ? static_cast<DWORD>(std::min<unsigned long long>(slice, limit - std::min(limit, elapsed))) : slice;
        if (port.wait_done(wait)) return true;
        elapsed = GetTickCount() - start;
        if (limit && elapsed >= limit) return false;
        err(format("still typing the script: %u s so far, %u characters typed", static_cast<unsigned>(elapsed / 1000),
                   static_cast<unsigned>(typed_text().size())));
    }
}

}  // namespace

int cmd_run(const std::string& driver_path, const Legends& legends, const Invocation& inv) {
    if (!inv.script.empty())
        if (int rc = check_script(inv.script)) return rc;
    if (inv.trace) SetEnvironmentVariableA("KT_TRACE", "console");

    Driver d;
    if (!d.load(driver_path)) {
        err("cannot use the driver: " + d.problem);
        return kNoDriver;
    }
    out(format("Session opening (driver %s)", d.path.c_str()));
    Port port = prepare_port(d, inv);
    if (int rc = check_session_files(d, port, inv)) return rc;
    if (int rc = open_session(d, port, inv.device)) return rc;
    if (inv.live) return play_live(d, legends, port, inv);

    out("Typing" + (inv.script.empty() ? std::string(" (the port's own script)") : " " + inv.script));
    CallUnderWay playing("the script (the port's thread drives the driver and the generator)");
    if (port.hold) port.hold(0);
    if (inv.stop_early) return stop_early(d);
    bool ended = wait_for_script(port, inv.timeout);
    std::string text = typed_text();
    d.unload();
    print_text("Text that came out:", text, "\n");
    if (!ended) {
        err(format("the script %s was still playing after --timeout %u s: stopped there, the driver unloaded",
                   inv.script.empty() ? "(the port's own)" : inv.script.c_str(), inv.timeout));
        return kTimedOut;
    }
    return kOk;
}

}  // namespace kbdhost
