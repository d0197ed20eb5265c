// kbdhost, the demo host: doctor, a folder checked as the driver would find it.
#include "doctor.h"

#include <vector>

#include "common/library_search.h"
#include "common/sibling_interfaces.h"
#include "driver.h"
#include "exit_codes.h"
#include "output.h"
#include "paths.h"
#include "script.h"
#include "schemas.h"
#include "settings.h"
#include "text_file.h"

namespace kbdhost {
namespace {

struct Sibling {
    const char* file;
    const char* role;
    std::vector<const char*> needed, optional;
};

// A sibling's checklist from its interface: what a session needs, and what it may lack. file:
// the file looked for, when not the interface's own (the port the provider names).
Sibling checklist(const kt::siblings::Interface& face, const char* file = nullptr) {
    Sibling s{file ? file : face.file_name, face.what, {}, {}};
    for (const kt::siblings::Entry& e : face)
        if (!e.control) (e.role == kt::siblings::Role::Needed ? s.needed : s.optional).push_back(e.name);
    return s;
}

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
bool check_library(Driver& d, const Sibling& s, HMODULE& module, bool required) {
    std::string looked_in, path = find_file(s.file, d.folder, looked_in);
    module = nullptr;
    if (path.empty()) {
        out(format("  %-13s %s: ABSENT%s", s.file, s.role, required ? "" : " (optional)"));
        out("                looked in " + looked_in);
        return false;
    }
    module = d.hold(s.file);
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
    const char* file = kt::siblings::kFAULTS32.file_name;
    HMODULE module = d.loaded() ? GetModuleHandleA(file) : nullptr;
    if (!module) {
        bool there = file_exists(d.folder + file);
        out(format("  %-13s error service: %s", file,
                    there ? "present beside the driver, which does not load" : "ABSENT beside the driver"));
        return false;
    }
    std::string missing;
    for (const char* name : checklist(kt::siblings::kFAULTS32).needed)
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
    const std::string in_folder = kt_service::utf8_from_ansi(folder);  // the libraries' reader takes UTF-8 paths
    kt_service::Settings port;
    for (const char* name : {"FAULTS32", "KEYLINE", "KEYSYNTH", "DRVCONF"}) {
        std::string file = std::string(name) + ".INI";
        kt_service::Settings settings = kt_service::read_settings_file(in_folder + file, file, kt_service::schema_of(name));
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
        kt_service::TextFile file = kt_service::read_text_file(absolute ? name : in_folder + name);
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

}  // namespace

int cmd_doctor(const std::string& driver_path, const Legends& legends, std::uint32_t device) {
    bool good = true;
    Driver d;
    bool loaded = d.load(driver_path);
    out(format("The driver's description (%s)", d.path.c_str()));
    if (loaded) {
        for (const Check& c : check(describe(d, legends))) {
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
    bool registry = check_library(d, checklist(kt::siblings::kMODREG), m, false);
    bool acquire_via = m && GetProcAddress(m, "RegisterDLLs") && GetProcAddress(m, "GetDLLInfo");
    bool release_via = m && GetProcAddress(m, "UnRegisterDLL");
    (void)registry;
    out(format("                acquisitions: %s; releases: %s",
                acquire_via ? "through the registry" : "plain LoadLibraryA",
                release_via ? "through the registry" : "plain FreeLibrary"));
    good &= check_library(d, checklist(kt::siblings::kKEYSYNTH), m, true);
    HMODULE provider;
    check_library(d, checklist(kt::siblings::kDRVCONF), provider, false);
    std::string port = "KEYLINE.DLL", answer;
    const std::string driver = loaded ? d.name() : std::string(kDefaultDriver);
    if (provider && ask_provider(provider, driver, device, answer)) {
        out(format("                answers for %s, device %u: \"%s\"", driver.c_str(), device, answer.c_str()));
        port = answer;
    } else {
        out(format("                no answer for %s, device %u: the port library stays KEYLINE.DLL", driver.c_str(),
                   device));
    }
    bool port_ok = check_library(d, checklist(kt::siblings::kKEYLINE, port.c_str()), m, true);
    if (!port_ok && !m)
        out(format("                Init would fail: error 3601, Can not load %s (ProcessErrorException)", port.c_str()));
    good &= port_ok;
    good &= check_settings(d.folder);  // each library reads its settings beside itself
    out(good ? "A session can open here." : "A session would not work here: see the lines above.");
    return good ? kOk : kCheckFailed;
}

int doctor_folder(const std::string& given, std::string& folder) {
    folder = given.empty() ? own_folder() : given;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        err(format("doctor cannot check the folder %s: %s", folder.c_str(), system_error(GetLastError()).c_str()));
        return kBadFile;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        err(format("doctor checks a folder; %s is a file", folder.c_str()));
        return kBadFile;
    }
    if (folder.back() != '\\') folder += '\\';
    return kOk;
}

}  // namespace kbdhost
