// kbdhost, the demo host: drives a keyboard driver (k_tolmar.dll unless --driver names another) with the
// sibling libraries beside it; what it draws and asks comes from the loaded driver itself.
//
//   kbdhost                          the whole road: drawing, session, a script typed, the text
//   kbdhost layout [text|svg|json|kle]
//   kbdhost run [--script FILE] [--device N] [--trace] [--stop-early]
//   kbdhost run --live [--seconds N] [--device N] [--trace]
//   kbdhost doctor [FOLDER] [--device N]
//   --driver PATH, --legends LAYOUT.json with any of them
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/abi.h"
#include "k_tolmar.h"
#include "layout.h"
#include "live_window.h"
#include "modreg.h"
#include "script.h"
#include "settings.h"

namespace {

const char* const kDefaultDriver = "k_tolmar.dll";
std::string g_driver_path;   // --driver PATH; otherwise the default driver beside kbdhost
std::string g_legends_path;  // --legends LAYOUT.json: the key legends; otherwise each key shows its KeyId

std::string own_folder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/") + 1);
}

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

template <typename T>
T entry(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The driver kbdhost loads: --driver PATH, or the default driver in the folder.
std::string driver_path(const std::string& folder) {
    return g_driver_path.empty() ? folder + kDefaultDriver : g_driver_path;
}

// The driver, loaded from a folder and bound by name.
struct Driver {
    HMODULE module = nullptr;
    std::string name;  // its file name, as the driver itself asks the provider by it
    KTOLMAR_GET_KEYS GetKeys = nullptr;
    KTOLMAR_FIXED_ZEROS FixedZeros = nullptr;
    KTOLMAR_INIT Init = nullptr;
    KTOLMAR_INIT_DEVICE InitDevice = nullptr;

    bool load(const std::string& folder) {
        std::string path = driver_path(folder);
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            std::printf("error: cannot load %s (error %lu)%s\n", path.c_str(), GetLastError(),
                        file_exists(folder + "FAULTS32.DLL") ? "" : "; FAULTS32.DLL, which it imports, is missing");
            return false;
        }
        char loaded[MAX_PATH];
        DWORD n = GetModuleFileNameA(module, loaded, sizeof loaded);
        name.assign(loaded, n < sizeof loaded ? n : 0);
        name = name.substr(name.find_last_of('\\') + 1);  // only the backslash separates, as in the driver
        GetKeys = entry<KTOLMAR_GET_KEYS>(module, "GetKeys");
        FixedZeros = entry<KTOLMAR_FIXED_ZEROS>(module, "FixedZeros");
        Init = entry<KTOLMAR_INIT>(module, "Init");
        InitDevice = entry<KTOLMAR_INIT_DEVICE>(module, "InitDevice");
        if (GetKeys && FixedZeros && Init && InitDevice) return true;
        std::printf("error: %s does not export GetKeys, FixedZeros, Init and InitDevice: not a keyboard driver\n",
                    path.c_str());
        return false;
    }
    // Unloading closes the session: the port's ResetKeyEvent, then the generator's Close.
    void unload() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
};

void KTOLMAR_API collect_key(int32_t user_data, KTOLMAR_KEYID id, int32_t x, int32_t y, int32_t w, int32_t h) {
    reinterpret_cast<kbdhost::Keyboard*>(static_cast<std::uintptr_t>(user_data))->keys.push_back({id, x, y, w, h});
}

// The legends of --legends, read once; false (with the reason on stderr) when the file is unusable.
bool g_legends_read = false;
std::map<std::int32_t, std::string> g_legends;
std::string g_legends_driver;

bool read_legends_once() {
    if (g_legends_path.empty() || g_legends_read) return true;
    std::string error;
    if (!kbdhost::read_legends(g_legends_path, g_legends, g_legends_driver, error)) {
        std::fprintf(stderr, "error: --legends %s: %s\n", g_legends_path.c_str(), error.c_str());
        return false;
    }
    g_legends_read = true;
    return true;
}

kbdhost::Keyboard describe(const Driver& d) {
    kbdhost::Keyboard kb;
    kb.driver = d.name;
    d.GetKeys(collect_key, static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(&kb)));
    kb.has_double_zero = d.FixedZeros(&kb.zero_key, &kb.double_zero_key) != 0;
    if (g_legends_read) {
        kb.legends = g_legends;
        if (_stricmp(g_legends_driver.c_str(), d.name.c_str()) != 0)
            std::fprintf(stderr, "warning: the legends of %s are for %s, the loaded driver is %s\n",
                         g_legends_path.c_str(), g_legends_driver.c_str(), d.name.c_str());
    }
    return kb;
}

using GetParamValueFn = std::uint32_t(KT_STDCALL*)(const std::uint8_t*, std::uint32_t, std::int32_t, std::int32_t*,
                                                   std::uint8_t*, std::uint32_t);

// What a provider answers for this driver and device: true and the value, or false.
bool ask_provider(HMODULE provider, const std::string& driver, std::uint32_t device, std::string& value) {
    auto get = entry<GetParamValueFn>(provider, "GetParamValue");
    if (!get) return false;
    std::uint8_t name[256], buffer[256] = {0};
    name[0] = static_cast<std::uint8_t>(std::min<std::size_t>(driver.size(), 255));
    std::memcpy(name + 1, driver.data(), name[0]);
    std::int32_t aux = 0;
    if ((get(name, device, -1, &aux, buffer, 255) & 0xFF) == 0) return false;
    value.assign(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
    return true;
}

// ---------------------------------------------------------------- layout

// heading: first a line naming the driver and its number of keys (the whole road's drawing).
int cmd_layout(const std::string& folder, const std::string& format, bool heading = false) {
    if (!read_legends_once()) return 2;
    Driver d;
    if (!d.load(folder)) return 2;
    kbdhost::Keyboard kb = describe(d);
    std::string out;
    if (heading) std::printf("The keyboard (%s, %zu keys)\n", d.name.c_str(), kb.keys.size());
    if (format == "text") out = draw_text(kb);
    else if (format == "svg") out = to_svg(kb);
    else if (format == "json") out = to_json(kb);
    else if (format == "kle") out = to_kle(kb);
    else {
        std::printf("error: layout formats are text, svg, json and kle\n");
        return 1;
    }
    std::fputs(out.c_str(), stdout);
    d.unload();
    return 0;
}

// Prints typed text a line at a time; each line break stands as [Enter].
void print_text(const char* heading, const std::string& text, const std::string& line_break) {
    std::printf("%s\n", heading);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(line_break, start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::printf("  %s%s\n", line.c_str(), end == std::string::npos ? "" : "  [Enter]");
        start = end == std::string::npos ? text.size() : end + line_break.size();
    }
    if (text.empty()) std::printf("  (nothing)\n");
}

// ---------------------------------------------------------------- run

struct RunOptions {
    std::string script;
    std::uint32_t device = 0;
    bool trace = false, stop_early = false;
    bool live = false;          // the desktop's keyboard in, the generator's output to a window
    std::uint32_t seconds = 0;  // live: close the window after this long (0: when the user closes it)
};

using ReadOutputFn = std::uint32_t(KT_STDCALL*)(char*, std::uint32_t);

using ReadHeldKeysFn = std::uint32_t(KT_STDCALL*)(std::int32_t*, std::uint32_t);

std::vector<std::int32_t> keys_down() {
    static auto read = entry<ReadHeldKeysFn>(GetModuleHandleA("KEYSYNTH.DLL"), "ReadHeldKeys");
    std::vector<std::int32_t> ids(32);
    if (!read) return {};
    ids.resize(std::min<std::uint32_t>(read(ids.data(), 32), 32));
    return ids;
}

std::string typed_text() {
    HMODULE generator = GetModuleHandleA("KEYSYNTH.DLL");
    auto read = generator ? entry<ReadOutputFn>(generator, "ReadOutput") : nullptr;
    if (!read) return "";
    std::vector<char> buffer(read(nullptr, 0) + 1);
    read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    return buffer.data();
}

// Which libraries the session found, and how: the registry's records, or plain loads.
// Only the reference registry's records have the layout of LibraryInfo: it says
// so through GetRecordLayout; another registry's records are not read.
void show_libraries() {
    HMODULE registry = GetModuleHandleA("MODREG.DLL");
    using CountFn = std::int32_t(KT_REGCALL*)();
    using InfoFn = const LibraryInfo*(KT_REGCALL*)(std::int32_t);
    using LayoutFn = std::uint32_t(KT_STDCALL*)();
    auto count = registry ? entry<CountFn>(registry, "GetDLLCount") : nullptr;
    auto info = registry ? entry<InfoFn>(registry, "GetDLLInfo") : nullptr;
    auto layout = registry ? entry<LayoutFn>(registry, "GetRecordLayout") : nullptr;
    if (registry && !(layout && layout() == kRecordLayout)) {
        std::printf("  through the library registry MODREG.DLL (not the reference one: its records are its own)\n");
        return;
    }
    if (count && info) {
        std::printf("  through the library registry MODREG.DLL:\n");
        for (std::int32_t i = 0, n = count(); i < n; ++i) {
            const LibraryInfo* r = info(i);
            if (!r || !r->module) continue;
            std::printf("    %-13s %-36.*s %s\n", r->file_name, r->description[0],
                        reinterpret_cast<const char*>(r->description + 1), r->path);
        }
        return;
    }
    std::printf("  no library registry: loaded with the plain LoadLibraryA:\n");
    for (const char* name : {"KEYSYNTH.DLL", "DRVCONF.DLL", "KEYLINE.DLL"}) {
        HMODULE m = GetModuleHandleA(name);
        char path[MAX_PATH] = "(not loaded)";
        if (m) GetModuleFileNameA(m, path, sizeof path);
        std::printf("    %-13s %s\n", name, path);
    }
}

int cmd_run(const std::string& folder, const RunOptions& opt) {
    if (!opt.script.empty()) {
        FILE* f = std::fopen(opt.script.c_str(), "rb");
        if (!f) {
            std::printf("error: cannot read the script %s\n", opt.script.c_str());
            return 1;
        }
        std::string text;
        char b[4096];
        std::size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) text.append(b, n);
        std::fclose(f);
        keyline::Script script = keyline::parse_script(text);
        if (!script.error.empty()) {
            std::printf("error: %s %s\n", opt.script.c_str(), script.error.c_str());
            return 1;
        }
    }
    if (opt.trace) SetEnvironmentVariableA("KT_TRACE", "console");

    if (!read_legends_once()) return 2;
    std::printf("Session opening (driver %s)\n", driver_path(folder).c_str());
    Driver d;
    if (!d.load(folder)) return 2;

    // The port library the driver will choose: the provider's answer, as the driver asks it.
    std::string port = "KEYLINE.DLL";
    HMODULE provider = LoadLibraryA("DRVCONF.DLL");
    std::string answer;
    if (provider && ask_provider(provider, d.name, opt.device, answer)) {
        port = answer;
        std::printf("  DRVCONF.DLL answers for %s, device %u: port library %s\n", d.name.c_str(), opt.device, port.c_str());
    } else {
        if (provider)
            std::printf("  DRVCONF.DLL has no answer for %s, device %u: the port library stays %s\n", d.name.c_str(),
                        opt.device, port.c_str());
        else
            std::printf("  no DRVCONF.DLL: the port library stays %s\n", port.c_str());
    }
    HMODULE port_module = LoadLibraryA(port.c_str());  // held until exit; the driver gets the same module
    using SetScriptFn = std::uint32_t(KT_STDCALL*)(const char*);
    using WaitFn = std::uint32_t(KT_STDCALL*)(std::uint32_t);
    auto set_script = port_module ? entry<SetScriptFn>(port_module, "SetScriptFile") : nullptr;
    auto wait_done = port_module ? entry<WaitFn>(port_module, "WaitScriptDone") : nullptr;
    if (!opt.script.empty()) {
        if (set_script) set_script(opt.script.c_str());
        else std::printf("  warning: %s cannot be given a script; it plays its own\n", port.c_str());
    }
    if (opt.live) {
        // The live source and the live output for this run, whatever the settings files say.
        auto set_source = port_module ? entry<SetScriptFn>(port_module, "SetSource") : nullptr;
        HMODULE generator = LoadLibraryA("KEYSYNTH.DLL");  // held until exit, like the port
        auto set_output = generator ? entry<SetScriptFn>(generator, "SetOutput") : nullptr;
        if (set_source) set_source("live");
        else std::printf("  warning: %s cannot be switched to the live keyboard; it uses its settings\n", port.c_str());
        if (set_output) set_output("live");
        else std::printf("  warning: KEYSYNTH.DLL cannot be switched to live output; it uses its settings\n");
    }

    bool opened = false, raised = false;
    try {
        opened = opt.device ? d.InitDevice(opt.device, 0) != 0 : d.Init(0) != 0;
    } catch (ktolmar::ProcessErrorException& e) {
        std::printf("error %d: %s\n", e.Code, e.message());
        std::printf("  (ProcessErrorException out of Init; `kbdhost doctor` shows what is missing)\n");
        raised = true;
    }
    // Only now, with the handler over: the exception's destructor is the driver's code.
    if (raised) {
        d.unload();
        return 3;
    }
    std::printf("  Init: %s\n", opened ? "the session is open" : "False: the generator gave no session");
    show_libraries();

    if (opt.live) {
        std::printf("Typing on the desktop's keyboard into the window (close it to end)\n");
        std::fflush(stdout);
        kbdhost::Keyboard kb = describe(d);
        kbdhost::LiveView view;
        view.keyboard = &kb;
        view.keys_down = keys_down;
        view.close_after_ms = opt.seconds * 1000;
        std::string shown = kbdhost::run_live_window(view);
        d.unload();
        print_text("Text in the window:", shown, "\r\n");
        return opened ? 0 : 1;
    }
    std::printf("Typing%s\n", opt.script.empty() ? " (the port's own script)" : (" " + opt.script).c_str());
    if (opt.stop_early) {
        // The generator is held, so that its text can still be read after the
        // driver's unload; the stop comes once typing is under way.
        HMODULE generator = LoadLibraryA("KEYSYNTH.DLL");
        for (int i = 0; i < 500 && typed_text().empty(); ++i) Sleep(10);
        std::size_t before = typed_text().size();
        d.unload();  // the port's ResetKeyEvent, then the generator's Close
        std::string at_unload = typed_text();
        Sleep(500);
        bool quiet = typed_text() == at_unload;
        std::printf("Unloaded while typing (%u characters typed before the stop): %s\n",
                    static_cast<unsigned>(before),
                    quiet ? "no key event after ResetKeyEvent" : "EVENTS AFTER ResetKeyEvent");
        if (generator) FreeLibrary(generator);
        return quiet ? 0 : 4;
    }
    if (wait_done) wait_done(30000);
    else Sleep(2000);
    std::string text = typed_text();
    d.unload();

    print_text("Text that came out:", text, "\n");
    return opened ? 0 : 1;
}

// ---------------------------------------------------------------- doctor

struct Sibling {
    const char* file;
    const char* role;
    std::vector<const char*> needed, optional;
};

// Prints the library's state; true when it is there with every needed entry point.
bool check_library(const std::string& folder, const Sibling& s, HMODULE& module, bool required) {
    std::string path = folder + s.file;
    module = nullptr;
    if (!file_exists(path)) {
        std::printf("  %-13s %s: ABSENT%s\n", s.file, s.role, required ? "" : " (optional)");
        return false;
    }
    module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        std::printf("  %-13s %s: present but does not load (error %lu)\n", s.file, s.role, GetLastError());
        return false;
    }
    std::string missing, extra;
    for (const char* name : s.needed)
        if (!GetProcAddress(module, name)) missing += std::string(" ") + name;
    for (const char* name : s.optional)
        if (!GetProcAddress(module, name)) extra += std::string(" ") + name;
    std::printf("  %-13s %s: present, %s%s\n", s.file, s.role,
                missing.empty() ? "every entry point exported" : ("MISSING" + missing).c_str(),
                extra.empty() ? "" : ("; not exported (never called):" + extra).c_str());
    return missing.empty();
}

bool read_text(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0 && text.size() < (1u << 20)) text.append(b, n);
    std::fclose(f);
    return true;
}

// Reads each reference library's settings file in the folder, and the port's
// script, with the libraries' own reader; prints each problem with its file
// and line. True when there is none.
bool check_settings(const std::string& folder) {
    bool good = true;
    std::printf("Settings in %s\n", folder.c_str());
    kt_service::Settings port;
    for (const char* name : {"FAULTS32", "KEYLINE", "KEYSYNTH", "DRVCONF"}) {
        std::string file = std::string(name) + ".INI", text;
        if (!read_text(folder + file, text)) {
            std::printf("  %-13s absent: the library's defaults apply\n", file.c_str());
            if (std::string(name) == "KEYLINE") port.schema = &kt_service::schema_of(name);
            continue;
        }
        kt_service::Settings settings = kt_service::parse_settings(file, text, kt_service::schema_of(name));
        if (std::string(name) == "KEYLINE") port = settings;
        if (settings.problems.empty()) std::printf("  %-13s ok\n", file.c_str());
        for (const kt_service::Problem& p : settings.problems) std::printf("  FAIL %s\n", p.text().c_str());
        good = good && settings.problems.empty();
    }
    if (kt_service::same_text(port.get("source"), "script")) {
        std::string name = port.get("script"), text;
        bool absolute = name.size() > 1 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
        if (!read_text(absolute ? name : folder + name, text)) {
            std::printf("  FAIL %s (the port's script): cannot be read\n", name.c_str());
            return false;
        }
        keyline::Script script = keyline::parse_script(text);
        if (script.error.empty()) std::printf("  %-13s ok, %u steps\n", name.c_str(), static_cast<unsigned>(script.steps.size()));
        else std::printf("  FAIL %s %s\n", name.c_str(), script.error.c_str());
        good = good && script.error.empty();
    }
    return good;
}

int cmd_doctor(const std::string& folder, std::uint32_t device) {
    bool good = true;
    std::printf("The driver's description (%s)\n", driver_path(folder).c_str());
    Driver d;
    bool loaded = d.load(folder);
    if (loaded) {
        for (const kbdhost::Check& c : kbdhost::check(describe(d))) {
            std::printf("  %s %s\n", c.ok ? "ok  " : "FAIL", c.text.c_str());
            good = good && c.ok;
        }
    } else {
        good = false;
    }

    std::printf("Sibling libraries in %s\n", folder.c_str());
    HMODULE m;
    good &= check_library(folder, {"FAULTS32.DLL", "error service", {"GetErrorInfoSize", "ProcessFormatError", "GetErrorInfoPtr", "SendSysErrorInfo"}, {}}, m, true);
    bool registry = check_library(folder, {"MODREG.DLL", "library registry", {"RegisterDLLs", "GetDLLInfo", "UnRegisterDLL"}, {"GetDLLCount", "GetDLLInfoByHandle"}}, m, false);
    bool acquire_via = m && GetProcAddress(m, "RegisterDLLs") && GetProcAddress(m, "GetDLLInfo");
    bool release_via = m && GetProcAddress(m, "UnRegisterDLL");
    (void)registry;
    std::printf("                acquisitions: %s; releases: %s\n",
                acquire_via ? "through the registry" : "plain LoadLibraryA",
                release_via ? "through the registry" : "plain FreeLibrary");
    good &= check_library(folder, {"KEYSYNTH.DLL", "virtual key generator", {"Open", "AddKey", "SetVirtualCode", "SetMode", "KeyEvent", "Close"}, {}}, m, true);
    HMODULE provider;
    check_library(folder, {"DRVCONF.DLL", "driver parameters provider", {"GetParamValue"}, {"Init"}}, provider, false);
    std::string port = "KEYLINE.DLL", answer;
    const std::string driver = loaded ? d.name : std::string(kDefaultDriver);
    if (provider && ask_provider(provider, driver, device, answer)) {
        std::printf("                answers for %s, device %u: \"%s\"\n", driver.c_str(), device, answer.c_str());
        port = answer;
    } else {
        std::printf("                no answer for %s, device %u: the port library stays KEYLINE.DLL\n", driver.c_str(), device);
    }
    bool port_ok = check_library(folder, {port.c_str(), "keyboard port", {"SetupKeyEvent", "SetupShiftKeys", "ResetKeyEvent"}, {"AddInputDevice", "DelInputDevice"}}, m, true);
    if (!port_ok && !m)
        std::printf("                Init would fail: error 3601, Can not load %s (ProcessErrorException)\n", port.c_str());
    good &= port_ok;
    good &= check_settings(folder);
    std::printf("%s\n", good ? "A session can open here." : "A session would not work here: see the lines above.");
    return good ? 0 : 1;
}

const char* const kHelp =
    "kbdhost: a demo host for the keyboard drivers of this codebase (k_tolmar.dll, the 31-key POS keyboard,\n"
    "unless --driver names another). It loads the driver (beside kbdhost, or --driver PATH) and the\n"
    "sibling libraries beside it, and draws the keyboard from what the driver's GetKeys and\n"
    "FixedZeros report.\n"
    "\n"
    "  kbdhost                      draw the keyboard, open a session, type the port's script\n"
    "  kbdhost layout [FORMAT]      the keyboard as GetKeys reports it; FORMAT: text (a drawing with\n"
    "                               each key's KeyId, and its legend with --legends), svg, json\n"
    "                               (KeyId, row, column, x, y, width, height per key, the zero and\n"
    "                               double-zero KeyIds), kle (the layout editor's JSON); the size is\n"
    "                               the keys' bounding box\n"
    "  kbdhost run [--script FILE] [--device N] [--trace] [--stop-early]\n"
    "                               open a session (InitDevice N) and type a keystroke script\n"
    "  kbdhost run --live [--seconds N] [--device N] [--trace]\n"
    "                               a window with the keyboard: the desktop's keyboard goes through\n"
    "                               the port's low-level hook, the driver and the generator, which\n"
    "                               types into the window; its keys light while down (N: close after\n"
    "                               N seconds; otherwise its Close button)\n"
    "  kbdhost doctor [FOLDER] [--device N]\n"
    "                               check the driver's description, then each sibling library in\n"
    "                               FOLDER: present, entry points, registry or plain path, provider;\n"
    "                               then each settings file and the port's script, line by line\n"
    "  --driver PATH                load the driver from PATH (any subcommand)\n"
    "  --legends LAYOUT.json        the key legends from the driver's layout file (installed beside it);\n"
    "                               without it each key shows its KeyId\n"
    "\n"
    "Exit codes: 0 success, 1 usage or a failed check, 2 the driver cannot be loaded or is not one,\n"
    "3 the session raised ProcessErrorException.\n";

int usage() {
    std::fputs(kHelp, stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--driver") {
            if (i + 1 == argc) return usage();
            g_driver_path = argv[++i];
        } else if (arg == "--legends") {
            if (i + 1 == argc) return usage();
            g_legends_path = argv[++i];
        } else {
            args.push_back(arg);
        }
    }
    const std::string folder = own_folder();
    if (args.empty()) {
        int rc = cmd_layout(folder, "text", true);
        if (rc) return rc;
        RunOptions opt;
        opt.trace = true;
        return cmd_run(folder, opt);
    }
    const std::string cmd = args[0];
    std::uint32_t device = 0;
    auto number = [](const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 0)); };
    if (cmd == "layout") return args.size() <= 2 ? cmd_layout(folder, args.size() == 2 ? args[1] : "text") : usage();
    if (cmd == "run") {
        RunOptions opt;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--script" && i + 1 < args.size()) opt.script = args[++i];
            else if (args[i] == "--device" && i + 1 < args.size()) opt.device = number(args[++i]);
            else if (args[i] == "--trace") opt.trace = true;
            else if (args[i] == "--stop-early") opt.stop_early = true;
            else if (args[i] == "--live") opt.live = true;
            else if (args[i] == "--seconds" && i + 1 < args.size()) opt.seconds = number(args[++i]);
            else return usage();
        }
        return cmd_run(folder, opt);
    }
    if (cmd == "doctor") {
        std::string dir = folder;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--device" && i + 1 < args.size()) device = number(args[++i]);
            else if (args[i][0] != '-') dir = args[i];
            else return usage();
        }
        if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
        return cmd_doctor(dir, device);
    }
    return usage();
}
