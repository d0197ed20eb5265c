// kbdhost, the demo host: drives a keyboard driver (k_tolmar.dll unless --driver names another) with the
// sibling libraries beside it; what it draws and asks comes from the loaded driver itself.
//
//   kbdhost                          the whole road: drawing, session, a script typed, the text
//   kbdhost layout [text|svg|json|kle]
//   kbdhost run [--script FILE] [--device N] [--trace] [--stop-early]
//   kbdhost run --live [--seconds N] [--device N] [--trace]
//   kbdhost doctor [FOLDER] [--device N]
//   --driver PATH, --legends LAYOUT.json with any of them
//
// Results go to stdout, errors to stderr, all through one writer (output.h).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/abi.h"
#include "common/library_search.h"
#include "k_tolmar.h"
#include "k_tolmar_errors.h"
#include "layout.h"
#include "live_window.h"
#include "modreg.h"
#include "output.h"
#include "script.h"
#include "schemas.h"
#include "settings.h"
#include "text_file.h"

namespace {

using kbdhost::format;
using kbdhost::full_path;
using kbdhost::Stream;
using kbdhost::system_error;

// The exit codes, as --help and the README list them.
enum Exit : int {
    kOk = 0,
    kCheckFailed = 1,     // doctor found a fault
    kUsage = 2,           // the command line is wrong
    kRaised = 3,          // the session raised ProcessErrorException
    kEventAfterReset = 4, // --stop-early: a key event arrived after the port's reset
    kNoDriver = 5,        // the driver cannot be loaded, or is not a keyboard driver
    kNoKeys = 6,          // the session did not open, or no key can reach it (no port route)
    kLiveFailed = 7,      // the live window or the live source could not run
    kBadFile = 8,         // a file or folder given cannot be read, or the script is not valid
    kOutputFailed = 9,    // stdout or stderr could not be written
};

void out(const std::string& line) { kbdhost::write_line(Stream::out, line); }
void err(const std::string& line) { kbdhost::write_line(Stream::err, "kbdhost: " + line); }

// A wrong command line: the message names the argument at fault.
struct UsageError {
    std::string text;
};

const char* const kDefaultDriver = "k_tolmar.dll";
std::string g_legends_path;  // --legends LAYOUT.json, full: the key legends; otherwise each key shows its KeyId
std::string g_driver_path;  // --driver PATH, full; otherwise the driver beside kbdhost

std::string own_folder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/") + 1);
}

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

std::string module_path(HMODULE module) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, n < sizeof path ? n : 0);
}

template <typename T>
T entry(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The names of the libraries a PE file imports at load time; empty when it cannot be read.
std::vector<std::string> imported_libraries(const std::string& path) {
    std::vector<std::string> names;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return names;
    DWORD size = GetFileSize(h, nullptr), got = 0;
    std::vector<unsigned char> image(size == INVALID_FILE_SIZE || size > (64u << 20) ? 0 : size);
    bool read = !image.empty() && ReadFile(h, image.data(), size, &got, nullptr) && got == size;
    CloseHandle(h);
    if (!read || size < sizeof(IMAGE_DOS_HEADER)) return names;
    auto at = [&](std::size_t offset, std::size_t length) { return offset <= size && length <= size - offset; };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || !at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32))) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return names;
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    std::size_t section_table = reinterpret_cast<const unsigned char*>(sections) - image.data();
    if (!at(section_table, nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER))) return names;
    auto offset_of = [&](DWORD rva) -> std::size_t {
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return size;
    };
    std::size_t d = offset_of(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    for (; at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR)); d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + d);
        if (import->Name == 0) break;
        std::size_t name = offset_of(import->Name);
        std::size_t end = name;
        while (end < size && image[end]) ++end;
        if (end < size) names.emplace_back(reinterpret_cast<const char*>(image.data() + name), end - name);
    }
    return names;
}

// Why a DLL that exists does not load: the system's reason, and for a missing
// module which of its imports is in neither its folder nor the system folder.
std::string load_failure(const std::string& path, DWORD code) {
    std::string why = system_error(code);
    if (code != ERROR_MOD_NOT_FOUND) return why;
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    std::string missing;
    for (const std::string& name : imported_libraries(path))
        if (!file_exists(folder_of(path) + name) && !file_exists(std::string(system) + "\\" + name))
            missing += (missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
        why += format("; it imports %s, in neither %s nor %s", missing.c_str(), folder_of(path).c_str(), system);
    return why;
}

// The driver, loaded from a folder and bound with the header's binder: the
// seven exports are the inherited members.
struct Driver : KTOLMAR_ENTRIES {
    HMODULE module = nullptr;
    std::string problem;  // why load failed: what is missing, the system's reason
    std::string path;     // the file loaded, or the one tried
    std::string folder;   // its folder: where its siblings are looked for first

    Driver() : KTOLMAR_ENTRIES() {}

    // Its file name, under which the driver itself asks the provider (only the backslash separates).
    std::string name() const { return path.substr(path.find_last_of('\\') + 1); }

    static std::string path_in(const std::string& folder) {
        return full_path(g_driver_path.empty() ? folder + kDefaultDriver : g_driver_path);
    }
    // The driver and FAULTS32.DLL and the runtime it imports come from the
    // driver's folder first: a full path with LOAD_WITH_ALTERED_SEARCH_PATH.
    bool load(const std::string& own_folder) {
        path = path_in(own_folder);
        folder = folder_of(path);
        if (!file_exists(path)) {
            problem = format("%s does not exist", path.c_str());
            return false;
        }
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            DWORD code = GetLastError();
            problem = format("%s does not load: %s", path.c_str(), load_failure(path, code).c_str());
            return false;
        }
        path = module_path(module);
        folder = folder_of(path);
        if (KTOLMAR_BIND_ENTRIES(this, module, GetProcAddress)) return true;
        problem = format("%s does not export SetMode, SetVirtualCode, InitDevice, Init, CanMakeALT, FixedZeros and "
                         "GetKeys at ordinals 1 to 7: not a keyboard driver",
                         path.c_str());
        unload();
        return false;
    }
    // A sibling, found as the driver finds it: beside the driver first.
    HMODULE sibling(const std::string& file) const {
        return reinterpret_cast<HMODULE>(kt::library_search::load_beside(folder.c_str(), file.c_str()));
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

// The legends of --legends, read once before the driver is loaded.
bool g_legends_read = false;
std::map<std::int32_t, std::string> g_legends;
std::string g_legends_driver;

// False, with the reason on stderr, when the file is unusable.
bool read_legends_once() {
    if (g_legends_path.empty() || g_legends_read) return true;
    std::string problem;
    if (!kbdhost::read_legends(g_legends_path, g_legends, g_legends_driver, problem)) {
        err(format("--legends %s: %s", g_legends_path.c_str(), problem.c_str()));
        return false;
    }
    g_legends_read = true;
    return true;
}

kbdhost::Keyboard describe(const Driver& d) {
    kbdhost::Keyboard kb;
    kb.driver = d.name();
    d.GetKeys(collect_key, static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(&kb)));
    kb.has_double_zero = d.FixedZeros(&kb.zero_key, &kb.double_zero_key) != 0;
    if (g_legends_read) {
        kb.legends = g_legends;
        if (_stricmp(g_legends_driver.c_str(), kb.driver.c_str()) != 0)
            err(format("warning: the legends of %s are for %s, the loaded driver is %s", g_legends_path.c_str(),
                       g_legends_driver.c_str(), kb.driver.c_str()));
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
int cmd_layout(const std::string& folder, const std::string& format_name, bool heading = false) {
    if (!read_legends_once()) return kBadFile;
    Driver d;
    if (!d.load(folder)) {
        err("cannot use the driver: " + d.problem);
        return kNoDriver;
    }
    kbdhost::Keyboard kb = describe(d);
    if (heading) out(format("The keyboard (%s, %u keys)", kb.driver.c_str(), static_cast<unsigned>(kb.keys.size())));
    std::string text;
    if (format_name == "text") text = draw_text(kb);
    else if (format_name == "svg") text = to_svg(kb);
    else if (format_name == "json") text = to_json(kb);
    else text = to_kle(kb);
    kbdhost::write_text(Stream::out, text);
    d.unload();
    return kOk;
}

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

// ---------------------------------------------------------------- run

struct RunOptions {
    std::string script;  // full path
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
        out("  through the library registry MODREG.DLL (not the reference one: its records are its own)");
        return;
    }
    if (count && info) {
        out("  through the library registry MODREG.DLL:");
        for (std::int32_t i = 0, n = count(); i < n; ++i) {
            const LibraryInfo* r = info(i);
            if (!r || !r->module) continue;
            out(format("    %-13s %-36.*s %s", r->file_name, r->description[0],
                       reinterpret_cast<const char*>(r->description + 1), r->path));
        }
        return;
    }
    out("  no library registry: loaded by the search rule, beside the driver first:");
    for (const char* name : {"KEYSYNTH.DLL", "DRVCONF.DLL", "KEYLINE.DLL"}) {
        HMODULE m = GetModuleHandleA(name);
        char path[MAX_PATH] = "(not loaded)";
        if (m) GetModuleFileNameA(m, path, sizeof path);
        out(format("    %-13s %s", name, path));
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

int cmd_run(const std::string& folder, const RunOptions& opt) {
    if (!opt.script.empty())
        if (int rc = check_script(opt.script)) return rc;
    if (opt.trace) SetEnvironmentVariableA("KT_TRACE", "console");
    if (!read_legends_once()) return kBadFile;

    Driver d;
    if (!d.load(folder)) {
        err("cannot use the driver: " + d.problem);
        return kNoDriver;
    }
    out(format("Session opening (driver %s)", d.path.c_str()));

    // The port library the driver will choose: the provider's answer, as the driver asks it.
    std::string port = "KEYLINE.DLL";
    HMODULE provider = d.sibling("DRVCONF.DLL");
    std::string answer;
    if (provider && ask_provider(provider, d.name(), opt.device, answer)) {
        port = answer;
        out(format("  DRVCONF.DLL answers for %s, device %u: port library %s", d.name().c_str(), opt.device,
                   port.c_str()));
    } else if (provider) {
        out(format("  DRVCONF.DLL has no answer for %s, device %u: the port library stays %s", d.name().c_str(),
                   opt.device, port.c_str()));
    } else {
        out(format("  no DRVCONF.DLL: the port library stays %s", port.c_str()));
    }
    HMODULE port_module = d.sibling(port);  // held until exit; the driver gets the same module
    DWORD port_error = port_module ? 0 : GetLastError();
    bool is_port = port_module && GetProcAddress(port_module, "SetupKeyEvent");
    using SetScriptFn = std::uint32_t(KT_STDCALL*)(const char*);
    using WaitFn = std::uint32_t(KT_STDCALL*)(std::uint32_t);
    using HoldFn = std::uint32_t(KT_STDCALL*)(std::uint32_t);
    auto set_script = port_module ? entry<SetScriptFn>(port_module, "SetScriptFile") : nullptr;
    auto wait_done = port_module ? entry<WaitFn>(port_module, "WaitScriptDone") : nullptr;
    // The script waits until the session is open and its heading is out, so
    // that the lines come in the order things happen.
    auto hold = port_module ? entry<HoldFn>(port_module, "HoldScript") : nullptr;
    if (hold) hold(1);
    if (!opt.script.empty() && is_port) {
        if (set_script) set_script(opt.script.c_str());
        else err(format("warning: %s cannot be given a script; it plays its own", port.c_str()));
    }
    if (opt.live && is_port) {
        // The live source and the live output for this run, whatever the settings files say.
        auto set_source = entry<SetScriptFn>(port_module, "SetSource");
        HMODULE generator = d.sibling("KEYSYNTH.DLL");  // held until exit, like the port
        auto set_output = generator ? entry<SetScriptFn>(generator, "SetOutput") : nullptr;
        if (set_source) set_source("live");
        else err(format("warning: %s cannot be switched to the live keyboard; it uses its settings", port.c_str()));
        if (set_output) set_output("live");
        else err("warning: KEYSYNTH.DLL cannot be switched to live output; it uses its settings");
    }

    bool opened = false, raised = false;
    std::string raised_text;
    try {
        opened = opt.device ? d.InitDevice(opt.device, 0) != 0 : d.Init(0) != 0;
    } catch (ktolmar::ProcessErrorException& e) {
        raised_text = format("error %d: %s", e.Code, e.message());
        raised = true;
    }
    // Only now, with the handler over: the exception's destructor is the driver's code.
    if (raised) {
        err("the session raised ProcessErrorException: " + raised_text + " (kbdhost doctor shows what is missing)");
        d.unload();
        return kRaised;
    }
    out(std::string("  Init: ") + (opened ? "the session is open" : "False: the generator gave no session"));
    show_libraries();
    if (!opened) {
        err("no session: Init returned False (the generator KEYSYNTH.DLL gave no session handle)");
        d.unload();
        return kNoKeys;
    }
    if (!is_port) {
        err(format("no key can reach the session: the port library %s %s", port.c_str(),
                   port_module ? "exports no SetupKeyEvent: it is not a keyboard port"
                               : ("cannot be loaded: " + system_error(port_error)).c_str()));
        d.unload();
        return kNoKeys;
    }

    if (opt.live) {
        // A live source that could not start (no desktop to hook) has ended its route at once.
        if (wait_done && wait_done(0)) {
            err(format("the live keyboard could not start in %s (its log, %s.LOG beside it, says why)", port.c_str(),
                       port.substr(0, port.rfind('.')).c_str()));
            d.unload();
            return kLiveFailed;
        }
        out("Typing on the desktop's keyboard into the window (close it to end)");
        kbdhost::Keyboard kb = describe(d);
        kbdhost::LiveView view;
        view.keyboard = &kb;
        view.keys_down = keys_down;
        view.close_after_ms = opt.seconds * 1000;
        if (hold) hold(0);
        std::string shown, problem;
        bool shown_ok = kbdhost::run_live_window(view, shown, problem);
        d.unload();
        if (!shown_ok) {
            err("the live window could not run: " + problem);
            return kLiveFailed;
        }
        print_text("Text in the window:", shown, "\r\n");
        return kOk;
    }
    out("Typing" + (opt.script.empty() ? std::string(" (the port's own script)") : " " + opt.script));
    if (hold) hold(0);
    if (opt.stop_early) {
        // The generator is held, so that its text can still be read after the
        // driver's unload; the stop comes once typing is under way.
        HMODULE generator = d.sibling("KEYSYNTH.DLL");
        for (int i = 0; i < 500 && typed_text().empty(); ++i) Sleep(10);
        std::size_t before = typed_text().size();
        d.unload();  // the port's ResetKeyEvent, then the generator's Close
        std::string at_unload = typed_text();
        Sleep(500);
        bool quiet = typed_text() == at_unload;
        if (generator) FreeLibrary(generator);
        if (!quiet) {
            err("a key event arrived after the port's ResetKeyEvent returned");
            return kEventAfterReset;
        }
        out(format("Unloaded while typing (%u characters typed before the stop): no key event after ResetKeyEvent",
                             static_cast<unsigned>(before)));
        return kOk;
    }
    if (wait_done) wait_done(30000);
    else Sleep(2000);
    std::string text = typed_text();
    d.unload();

    print_text("Text that came out:", text, "\n");
    return kOk;
}

// ---------------------------------------------------------------- doctor

struct Sibling {
    const char* file;
    const char* role;
    std::vector<const char*> needed, optional;
};

// The folders a bare name is looked for in, in the order of the search rule.
struct Place {
    std::string folder;
    const char* what;
};

bool same_folder(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::vector<Place> search_places(const std::string& driver_folder) {
    std::vector<Place> places = {{driver_folder, "the driver's folder"}, {own_folder(), "the application's folder"}};
    char folder[MAX_PATH];
    DWORD n = GetDllDirectoryA(sizeof folder - 1, folder);
    if (n > 0 && n < sizeof folder - 1) places.push_back({folder_of(std::string(folder, n) + "\\"), "a folder the host chose"});
    if (kt::library_search::system_folder(folder, sizeof folder)) places.push_back({folder, "the system folder"});
    return places;
}

// Where a library's file is, or would be looked for: "PATH (the driver's folder)".
std::string place_of(const std::string& path, const std::string& driver_folder) {
    for (const Place& p : search_places(driver_folder))
        if (same_folder(folder_of(path), p.folder)) return path + " (" + p.what + ")";
    return path + " (a folder the host chose)";
}

// The file a name stands for by the search rule, "" when no folder holds it.
std::string find_file(const std::string& name, const std::string& driver_folder, std::string& looked_in) {
    if (name.find_first_of("\\/:") != std::string::npos) {
        bool absolute = name.size() > 2 && (name[1] == ':' || (name[0] == '\\' && name[1] == '\\'));
        std::string path = full_path(absolute ? name : driver_folder + name);
        looked_in = path + (absolute ? " (as named)" : " (from the driver's folder)");
        return file_exists(path) ? path : "";
    }
    for (const Place& p : search_places(driver_folder)) {
        looked_in += (looked_in.empty() ? "" : ", ") + p.folder + " (" + p.what + ")";
        if (file_exists(p.folder + name)) return p.folder + name;
    }
    return "";
}

// Prints the library's state and where it came from, found as the driver
// finds it; true when it is there with every needed entry point.
bool check_library(const Driver& d, const Sibling& s, HMODULE& module, bool required) {
    std::string looked_in, path = find_file(s.file, d.folder, looked_in);
    module = nullptr;
    if (path.empty()) {
        out(format("  %-13s %s: ABSENT%s", s.file, s.role, required ? "" : " (optional)"));
        out("                looked in " + looked_in);
        return false;
    }
    module = d.sibling(s.file);
    if (!module) {
        DWORD code = GetLastError();
        out(format("  %-13s %s: present but does not load: %s", s.file, s.role, load_failure(path, code).c_str()));
        out("                at " + place_of(path, d.folder));
        return false;
    }
    std::string missing, extra;
    for (const char* name : s.needed)
        if (!GetProcAddress(module, name)) missing += std::string(" ") + name;
    for (const char* name : s.optional)
        if (!GetProcAddress(module, name)) extra += std::string(" ") + name;
    out(format("  %-13s %s: present, %s%s", s.file, s.role,
               missing.empty() ? "every entry point exported" : ("MISSING" + missing).c_str(),
               extra.empty() ? "" : ("; not exported (never called):" + extra).c_str()));
    out(format("                from %s", place_of(module_path(module), d.folder).c_str()));
    return missing.empty();
}

// The error service is the driver's own import: the loader took it from the
// driver's folder first, then the system's.
bool check_error_service(const Driver& d) {
    const char* file = "FAULTS32.DLL";
    HMODULE module = d.module ? GetModuleHandleA(file) : nullptr;
    if (!module) {
        bool there = file_exists(d.folder + file);
        out(format("  %-13s error service: %s", file,
                    there ? "present beside the driver, which does not load" : "ABSENT beside the driver"));
        return false;
    }
    std::string missing;
    for (const char* name : {"GetErrorInfoSize", "ProcessFormatError", "GetErrorInfoPtr", "SendSysErrorInfo"})
        if (!GetProcAddress(module, name)) missing += std::string(" ") + name;
    out(format("  %-13s error service: present, %s", file,
                missing.empty() ? "every entry point exported" : ("MISSING" + missing).c_str()));
    out(format("                from %s", place_of(module_path(module), d.folder).c_str()));
    return missing.empty();
}

// Reads each reference library's settings file in the folder, and the port's
// script, with the libraries' own reader; prints each problem with its file
// and line. True when there is none.
bool check_settings(const std::string& folder) {
    bool good = true;
    out(format("Settings in %s", folder.c_str()));
    kt_service::Settings port;
    for (const char* name : {"FAULTS32", "KEYLINE", "KEYSYNTH", "DRVCONF"}) {
        std::string file = std::string(name) + ".INI";
        kt_service::Settings settings = kt_service::read_settings_file(folder + file, file, kt_service::schema_of(name));
        if (std::string(name) == "KEYLINE") port = settings;
        if (!settings.found && settings.problems.empty()) {
            out(format("  %-13s absent: the library's defaults apply", file.c_str()));
            continue;
        }
        if (settings.problems.empty()) out(format("  %-13s ok", file.c_str()));
        for (const kt_service::Problem& p : settings.problems) out(format("  FAIL %s", p.text().c_str()));
        good = good && settings.problems.empty();
    }
    if (kt_service::same_text(port.get("source"), "script")) {
        std::string name = port.get("script");
        bool absolute = name.size() > 1 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
        kt_service::TextFile file = kt_service::read_text_file(absolute ? name : folder + name);
        if (file.status != kt_service::TextFile::kRead) {
            out(format("  FAIL %s (the port's script): cannot be read: %s", name.c_str(), file.reason.c_str()));
            return false;
        }
        keyline::Script script = keyline::parse_script(file.text);
        if (script.error.empty()) out(format("  %-13s ok, %u steps", name.c_str(), static_cast<unsigned>(script.steps.size())));
        else out(format("  FAIL %s %s", name.c_str(), script.error.c_str()));
        good = good && script.error.empty();
    }
    return good;
}

int cmd_doctor(const std::string& folder, std::uint32_t device) {
    bool good = true;
    Driver d;
    bool loaded = d.load(folder);
    out(format("The driver's description (%s)", d.path.c_str()));
    if (loaded) {
        for (const kbdhost::Check& c : kbdhost::check(describe(d))) {
            out(format("  %s %s", c.ok ? "ok  " : "FAIL", c.text.c_str()));
            good = good && c.ok;
        }
    } else {
        out("  FAIL " + d.problem);
        good = false;
    }

    out(format("Sibling libraries beside %s", d.folder.c_str()));
    HMODULE m;
    good &= check_error_service(d);
    bool registry = check_library(d, {"MODREG.DLL", "library registry", {"RegisterDLLs", "GetDLLInfo", "UnRegisterDLL"}, {"GetDLLCount", "GetDLLInfoByHandle"}}, m, false);
    bool acquire_via = m && GetProcAddress(m, "RegisterDLLs") && GetProcAddress(m, "GetDLLInfo");
    bool release_via = m && GetProcAddress(m, "UnRegisterDLL");
    (void)registry;
    out(format("                acquisitions: %s; releases: %s",
                acquire_via ? "through the registry" : "plain LoadLibraryA",
                release_via ? "through the registry" : "plain FreeLibrary"));
    good &= check_library(d, {"KEYSYNTH.DLL", "virtual key generator", {"Open", "AddKey", "SetVirtualCode", "SetMode", "KeyEvent", "Close"}, {}}, m, true);
    HMODULE provider;
    check_library(d, {"DRVCONF.DLL", "driver parameters provider", {"GetParamValue"}, {"Init"}}, provider, false);
    std::string port = "KEYLINE.DLL", answer;
    const std::string driver = loaded ? d.name() : std::string(kDefaultDriver);
    if (provider && ask_provider(provider, driver, device, answer)) {
        out(format("                answers for %s, device %u: \"%s\"", driver.c_str(), device, answer.c_str()));
        port = answer;
    } else {
        out(format("                no answer for %s, device %u: the port library stays KEYLINE.DLL", driver.c_str(),
                   device));
    }
    bool port_ok = check_library(d, {port.c_str(), "keyboard port", {"SetupKeyEvent", "SetupShiftKeys", "ResetKeyEvent"}, {"AddInputDevice", "DelInputDevice"}}, m, true);
    if (!port_ok && !m)
        out(format("                Init would fail: error 3601, Can not load %s (ProcessErrorException)", port.c_str()));
    good &= port_ok;
    good &= check_settings(d.folder);  // each library reads its settings beside itself
    out(good ? "A session can open here." : "A session would not work here: see the lines above.");
    return good ? kOk : kCheckFailed;
}

const char* const kHelp =
    "kbdhost: a demo host for the keyboard drivers of this codebase (k_tolmar.dll, the 31-key POS\n"
    "keyboard, unless --driver names another). It loads the driver (beside kbdhost, or --driver PATH)\n"
    "and the sibling libraries beside it, and draws the keyboard from what the driver's GetKeys and\n"
    "FixedZeros report.\n"
    "\n"
    "  kbdhost                      draw the keyboard, open a session, type the port's script (traced)\n"
    "  kbdhost layout [FORMAT]      the keyboard as GetKeys reports it; FORMAT: text (a drawing with\n"
    "                               each key's KeyId, and its legend with --legends; the default),\n"
    "                               svg, json (KeyId, row, matrix column, x, y, width, height per key,\n"
    "                               the zero and double-zero KeyIds), kle (the layout editor's JSON);\n"
    "                               the size is the keys' bounding box\n"
    "  kbdhost run [--script FILE] [--device N] [--trace] [--stop-early]\n"
    "                               open a session (InitDevice N; Init for 0) and type a keystroke\n"
    "                               script: FILE, or the port's own (KEYLINE.INI)\n"
    "      --trace                  show every key event as it passes port, driver and generator\n"
    "      --stop-early             unload the driver while the script is still typing, and check\n"
    "                               that no key event arrives after the port's ResetKeyEvent\n"
    "  kbdhost run --live [--seconds N] [--device N] [--trace]\n"
    "                               a window with the keyboard: the desktop's keyboard goes through\n"
    "                               the port's low-level hook, the driver and the generator, which\n"
    "                               types into the window; its keys light while down (N: close after\n"
    "                               N seconds; otherwise its Close button)\n"
    "  kbdhost doctor [FOLDER] [--device N]\n"
    "                               check the driver's description, then each sibling library in\n"
    "                               FOLDER (default: kbdhost's own): present, entry points, registry\n"
    "                               or plain path, what the provider answers for device N;\n"
    "                               then each settings file and the port's script, line by line\n"
    "  --driver PATH                load the driver from PATH (any command)\n"
    "  --legends LAYOUT.json        the key legends from the driver's layout file (installed beside\n"
    "                               it); without it each key shows its KeyId\n"
    "  N                            a decimal number, or hexadecimal with 0x\n"
    "\n"
    "Results go to stdout, errors to stderr. Exit codes:\n"
    "  0 success\n"
    "  1 doctor found a fault\n"
    "  2 the command line is wrong\n"
    "  3 the session raised ProcessErrorException\n"
    "  4 --stop-early: a key event arrived after the port's ResetKeyEvent\n"
    "  5 the driver cannot be loaded, or is not a keyboard driver\n"
    "  6 the session did not open, or no key can reach it (the port library is missing or is no port)\n"
    "  7 the live window or the live keyboard could not run (no display)\n"
    "  8 a file or folder given cannot be read, or the script is not valid\n"
    "  9 the output could not be written\n";

// A number argument: decimal, or hexadecimal with 0x; the whole text.
std::uint32_t number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno || v > 0xFFFFFFFFull)
        throw UsageError{format("%s needs a number (decimal, or hexadecimal with 0x), not '%s'", option.c_str(),
                                text.c_str())};
    return static_cast<std::uint32_t>(v);
}

// The value after an option, or a usage error naming the option.
std::string value_of(const std::vector<std::string>& args, std::size_t& i, const char* what) {
    if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1].compare(0, 2, "--") == 0))
        throw UsageError{format("%s needs %s", args[i].c_str(), what)};
    return args[++i];
}

int dispatch(const std::vector<std::string>& args) {
    const std::string folder = own_folder();
    if (args.empty()) {
        if (int rc = cmd_layout(folder, "text", true)) return rc;
        RunOptions opt;
        opt.trace = true;
        return cmd_run(folder, opt);
    }
    const std::string& cmd = args[0];
    if (cmd == "layout") {
        if (args.size() > 2) throw UsageError{format("layout takes one format, not also '%s'", args[2].c_str())};
        std::string format_name = args.size() == 2 ? args[1] : "text";
        if (format_name != "text" && format_name != "svg" && format_name != "json" && format_name != "kle")
            throw UsageError{format("unknown layout format '%s' (text, svg, json or kle)", format_name.c_str())};
        return cmd_layout(folder, format_name);
    }
    if (cmd == "run") {
        RunOptions opt;
        bool seconds_given = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--script") opt.script = full_path(value_of(args, i, "a script file"));
            else if (a == "--device") opt.device = number(a, value_of(args, i, "a device number"));
            else if (a == "--trace") opt.trace = true;
            else if (a == "--stop-early") opt.stop_early = true;
            else if (a == "--live") opt.live = true;
            else if (a == "--seconds") opt.seconds = number(a, value_of(args, i, "a number of seconds")), seconds_given = true;
            else if (a.compare(0, 1, "-") == 0) throw UsageError{format("run has no option '%s'", a.c_str())};
            else throw UsageError{format("run takes no argument '%s' (a script is --script FILE)", a.c_str())};
        }
        if (seconds_given && !opt.live) throw UsageError{"--seconds is for run --live"};
        if (opt.live && (opt.stop_early || !opt.script.empty()))
            throw UsageError{format("run --live takes no %s", opt.stop_early ? "--stop-early" : "--script")};
        return cmd_run(folder, opt);
    }
    if (cmd == "doctor") {
        std::string dir;
        std::uint32_t device = 0;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--device") device = number(a, value_of(args, i, "a device number"));
            else if (a.compare(0, 1, "-") == 0) throw UsageError{format("doctor has no option '%s'", a.c_str())};
            else if (!dir.empty()) throw UsageError{format("doctor checks one folder, not also '%s'", a.c_str())};
            else dir = a;
        }
        if (dir.empty()) dir = folder;
        dir = full_path(dir);
        DWORD attributes = GetFileAttributesA(dir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            err(format("doctor cannot check the folder %s: %s", dir.c_str(), system_error(GetLastError()).c_str()));
            return kBadFile;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            err(format("doctor checks a folder; %s is a file", dir.c_str()));
            return kBadFile;
        }
        if (dir.back() != '\\') dir += '\\';
        return cmd_doctor(dir, device);
    }
    throw UsageError{format("unknown command '%s' (layout, run or doctor)", cmd.c_str())};
}

}  // namespace

int main(int argc, char** argv) {
    kbdhost::start_output();
    std::vector<std::string> args;
    int rc = kOk;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--help" || arg == "-h" || arg == "help") {
                kbdhost::write_text(Stream::out, kHelp);
                return kbdhost::output_failed() ? kOutputFailed : kOk;
            }
            if (arg == "--driver") {
                if (i + 1 == argc) throw UsageError{"--driver needs a path to the driver"};
                g_driver_path = full_path(argv[++i]);
            } else if (arg == "--legends") {
                if (i + 1 == argc) throw UsageError{"--legends needs a layout file"};
                g_legends_path = full_path(argv[++i]);
            } else {
                args.push_back(arg);
            }
        }
        rc = dispatch(args);
    } catch (const UsageError& e) {
        err(e.text + "; kbdhost --help lists the commands");
        return kUsage;
    }
    if (kbdhost::output_failed()) return rc ? rc : kOutputFailed;
    return rc;
}
