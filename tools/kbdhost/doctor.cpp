// kbdhost, the demo host: doctor, a folder checked as the driver would find it.
#include "doctor.h"

#include <vector>

#include "common/library_search.h"
#include "common/sibling_interfaces.h"
#include "driver.h"
#include "exit_codes.h"
#include "output.h"
#include "session_settings.h"

namespace kbdhost {
namespace {

// Checks a driver together with the sibling libraries and settings files around it, prints what it
// finds and reduces that to an exit code. cmd_doctor leads: it loads the driver, then takes the
// siblings one after another through check_library, which resolves a name, has the Driver load and
// hold the module, and looks up the entry points that checklist drew from the interface. The
// provider comes before the port library because its answer can name the port. Settings come last,
// since a library's file is looked for in the folder its module was loaded from.
struct Sibling {
    const char* file;
    const char* role;
    std::vector<const char*> needed, optional;
};

// A sibling's checklist from its interface: what a session needs, and what it may lack. file:
// the file looked for, when not the interface's own (the port the provider names).
Sibling checklist(const kt::siblings::Interface& face, const char* file = nullptr) {
    // The pointers are kept, not the text behind them, so a file name passed in must outlive the
    // returned Sibling.
    Sibling s{file ? file : face.file_name, face.what, {}, {}};
    // Entries marked control are left out of both lists. An entry whose role is not Needed counts
    // as optional, so its absence is printed but fails nothing.
    for (const kt::siblings::Entry& e : face)
        if (!e.control) (e.role == kt::siblings::Role::Needed ? s.needed : s.optional).push_back(e.name);
    return s;
}

using kt::library_search::Place;

const char* words(Place place) {
    switch (place) {
    case Place::named: return "as named";
    case Place::drive_root: return "the root of the driver's drive";
    case Place::base_folder: return "the driver's folder";
    case Place::application: return "the application's folder";
    case Place::host_folder: return "the folder the host chose";
    case Place::system: return "the system folder";
    }
    // Reached only by a value outside the cases above; the caller then prints empty brackets.
    return "";
}

std::string shown(const kt::library_search::Candidate& c) { return narrow(c.path) + " (" + words(c.place) + ")"; }

// Where a module that is loaded came from, in the words of the rule's places.
std::string place_of(const std::string& path, const std::string& driver_folder) {
    const std::string folder = folder_of(path);
    // The first match wins: when kbdhost sits in the driver's own folder, a library there is
    // reported as the driver's, not the application's.
    const char* what = same_folder(folder, driver_folder)   ? "the driver's folder"
                       : same_folder(folder, own_folder())  ? "the application's folder"
                       : same_folder(folder, system_folder()) ? "the system folder"
                                                            : "another folder";
    return path + " (" + what + ")";
}

// Prints the library's state and where it came from, resolved by the rule the
// driver loads by; true when it is there with every needed entry point.
bool check_library(Driver& d, const Sibling& s, HMODULE& module, bool required) {
    // resolve gives the candidates it tried and the index of the one found, negative for none. The
    // actual load is a separate step below, so "absent" and "present but does not load" can be
    // told apart.
    kt::library_search::Resolution r = kt::library_search::resolve(widen(d.folder), s.file);
    module = nullptr;
    if (r.found < 0) {
        out(format("  %-13s %s: ABSENT%s", s.file, s.role, required ? "" : " (optional)"));
        std::string looked_in;
        for (const kt::library_search::Candidate& c : r.tried) looked_in += (looked_in.empty() ? "" : ", ") + shown(c);
        // A refused name replaces the whole list of places, while the note about the host's added
        // folders is appended to it.
        if (r.refused) looked_in = "no folder: a name of this form names no file of the driver's";
        else if (r.loader_searches) looked_in += ", and any folder the host added for its libraries";
        out("                looked in " + looked_in);
        return false;
    }
    const kt::library_search::Candidate& file = r.tried[r.found];
    // The Driver owns the module from here on, so the handle given back to the caller stays usable
    // as long as d lives and must not be freed by the caller.
    module = d.hold(s.file);
    if (!module) {
        // Read at once: load_failure and the formatting make system calls of their own, which can
        // overwrite the thread's last error.
        DWORD code = GetLastError();
        out(format("  %-13s %s: present but does not load: %s", s.file, s.role,
                   load_failure(narrow(file.path), code).c_str()));
        out("                at " + shown(file));
        return false;
    }
    std::string missing, extra;
    // Missing needed names decide the result; missing optional ones are merely listed. Names are
    // added with a leading space, so they can follow the word MISSING directly.
    for (const char* name : s.needed)
        if (!GetProcAddress(module, name)) missing += std::string(" ") + name;
    for (const char* name : s.optional)
        if (!GetProcAddress(module, name)) extra += std::string(" ") + name;
    // The joined strings are temporaries that last until the end of this whole statement, which is
    // why their c_str() can be passed straight to format.
    out(format("  %-13s %s: present, %s%s", s.file, s.role,
               missing.empty() ? "every entry point exported" : ("MISSING" + missing).c_str(),
               extra.empty() ? "" : ("; not exported (never called):" + extra).c_str()));
    out("                from " + shown(file));
    return missing.empty();
}

// The error service is the driver's own import: the loader took it from the
// driver's folder first, then the system's.
bool check_error_service(const Driver& d) {
    const char* file = kt::siblings::kFAULTS32.file_name;
    // GetModuleHandleA finds the copy the loader has already mapped for the driver and adds no
    // reference, so there is nothing to release. Without a loaded driver that import was not
    // resolved, and just the file's presence can be told.
    HMODULE module = d.loaded() ? GetModuleHandleA(file) : nullptr;
    if (!module) {
        bool there = file_exists(d.folder + file);
        out(format("  %-13s error service: %s", file,
                    there ? "present beside the driver, which does not load" : "ABSENT beside the driver"));
        return false;
    }
    std::string missing;
    // Looping over a member of the temporary checklist keeps the whole temporary alive until the
    // loop ends.
    for (const char* name : checklist(kt::siblings::kFAULTS32).needed)
        if (!GetProcAddress(module, name)) missing += std::string(" ") + name;
    out(format("  %-13s error service: present, %s", file,
                missing.empty() ? "every entry point exported" : ("MISSING" + missing).c_str()));
    out(format("                from %s", place_of(module_path(module), d.folder).c_str()));
    return missing.empty();
}

// The folder a library's file is in, where it reads its settings: the module's
// when it loaded, otherwise the driver's (where it would be put).
std::string folder_of_module(HMODULE module, const std::string& driver_folder) {
    return module ? folder_of(module_path(module)) : driver_folder;
}

// Reads each reference library's settings file beside the library, and the
// port's own script, with the libraries' own reader; prints each problem with
// its file and line, on stdout in the list and on stderr. True when there is none.
bool check_settings(const std::vector<std::pair<const char*, std::string>>& libraries) {
    bool good = true;
    std::string shown_folder;
    LibrarySettings port;
    for (const auto& [name, folder] : libraries) {
        // A heading is printed when the folder differs from the previous library's, so neighbours
        // in the list that share a folder share one heading.
        if (folder != shown_folder) out(format("Settings in %s", (shown_folder = folder).c_str()));
        LibrarySettings s = read_library_settings(name, folder);
        const std::string file = std::string(name) + ".INI";
        // The port's settings are kept for the script check after the loop; if the list had no
        // KEYLINE entry, port would stay at its defaults.
        if (std::string(name) == "KEYLINE") port = s;
        // A missing file is no fault. One that is not found but still has a problem recorded goes
        // on to the FAIL lines below.
        if (!s.settings.found && s.settings.problems.empty()) {
            out(format("  %-13s absent: the library's defaults apply", file.c_str()));
            continue;
        }
        if (s.settings.problems.empty()) out(format("  %-13s ok", file.c_str()));
        for (const kt_service::Problem& p : s.settings.problems) out(format("  FAIL %s", p.text().c_str()));
        for (const std::string& line : s.problems()) err(line);
        good = good && s.settings.problems.empty();
    }
    // Read after the loop because the script is found through the port's settings. With no script
    // configured, nothing is printed and the result is unchanged.
    PortScript script = read_port_script(port);
    if (script.configured) {
        if (script.problem.empty()) {
            out(format("  %-13s ok, %u steps", script.name.c_str(), static_cast<unsigned>(script.steps)));
        } else {
            out(format("  FAIL %s %s", script.name.c_str(), script.problem.c_str()));
            err(format("the port's script %s %s", script.path.c_str(), script.problem.c_str()));
            good = false;
        }
    }
    return good;
}

}  // namespace

// Goes on after a failure so that one run shows as many faults as it can. Faults of the driver and
// the libraries gather in good; those of the settings files are kept apart in files_good, because
// they lead to another exit code.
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
    // &= evaluates its right side even when good is already false, so the check still runs and
    // prints; && would skip it.
    good &= check_error_service(d);
    std::vector<std::pair<const char*, std::string>> settings = {
        {"FAULTS32", folder_of_module(d.loaded() ? GetModuleHandleA(kt::siblings::kFAULTS32.file_name) : nullptr, d.folder)}};
    bool registry = check_library(d, checklist(kt::siblings::kMODREG), m, false);
    // m is null when the registry is absent, which makes both answers false. Acquiring needs both
    // entry points, releasing just its own one, so the two can differ.
    bool acquire_via = m && GetProcAddress(m, "RegisterDLLs") && GetProcAddress(m, "GetDLLInfo");
    bool release_via = m && GetProcAddress(m, "UnRegisterDLL");
    (void)registry;
    out(format("                acquisitions: %s; releases: %s",
                acquire_via ? "through the registry" : "plain LoadLibraryA",
                release_via ? "through the registry" : "plain FreeLibrary"));
    good &= check_library(d, checklist(kt::siblings::kKEYSYNTH), m, true);
    // Taken now because m is used again for the port library further down.
    const std::string generator_folder = folder_of_module(m, d.folder);
    HMODULE provider;
    check_library(d, checklist(kt::siblings::kDRVCONF), provider, false);
    std::string port = "KEYLINE.DLL", answer;
    // The provider is asked under the loaded driver's file name, or under the default driver's
    // name when the load failed.
    const std::string driver = loaded ? d.name() : std::string(kDefaultDriver);
    if (provider && ask_provider(provider, driver, device, answer)) {
        out(format("                answers for %s, device %u: \"%s\"", driver.c_str(), device, answer.c_str()));
        port = answer;
    } else {
        out(format("                no answer for %s, device %u: the port library stays KEYLINE.DLL", driver.c_str(),
                   device));
    }
    // port owns the text that the checklist points to, so it must not change while the check runs.
    bool port_ok = check_library(d, checklist(kt::siblings::kKEYLINE, port.c_str()), m, true);
    // A port that loads but lacks a needed entry point leaves m set; it fails the check without
    // this line.
    if (!port_ok && !m)
        out(format("                Init would fail: error 3601, Can not load %s (ProcessErrorException)", port.c_str()));
    good &= port_ok;
    // The settings name stays KEYLINE even when the provider named another port file: KEYLINE.INI
    // is then looked for beside that other library.
    settings.push_back({"KEYLINE", folder_of_module(m, d.folder)});
    settings.push_back({"KEYSYNTH", generator_folder});
    settings.push_back({"DRVCONF", folder_of_module(provider, d.folder)});
    bool files_good = check_settings(settings);  // each library reads its settings beside itself
    out(good && files_good ? "A session can open here." : "A session would not work here: see the lines above.");
    // A settings or script problem outranks the rest: with a bad file and a driver that does not
    // load the code is 8, with the driver alone at fault it is 1.
    return !files_good ? kBadFile : good ? kOk : kCheckFailed;
}

int doctor_folder(const std::string& given, std::string& folder) {
    folder = given.empty() ? own_folder() : given;
    DWORD attributes = GetFileAttributesW(widen(folder).c_str());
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
