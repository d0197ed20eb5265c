// Where the driver's siblings come from: beside the driver, never the current folder or a PATH entry.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver_fixture.h"
#include "temp_folder.h"

namespace {

using kt_test::Calls;
using kt_test::Placement;
using kt_test::same_calls;
using kt_test::take_log;

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies a double, "LIB/variant" or "PLANTED/LIB", into folder as LIB.DLL.
bool copy_double(const std::string& entry, const std::string& folder) {
    std::size_t slash = entry.find('/');
    std::string file = (entry.compare(0, slash, "PLANTED") == 0 ? entry.substr(slash + 1) : entry.substr(0, slash)) + ".DLL";
    return CopyFileA((std::string(KT_FAKES_PATH) + "/" + entry + "/" + file).c_str(), (folder + file).c_str(), FALSE);
}

std::string module_path(const char* file) {
    HMODULE module = GetModuleHandleA(file);
    char path[MAX_PATH] = "(not loaded)";
    if (module) GetModuleFileNameA(module, path, sizeof path);
    return path;
}

Calls planted_lines(const Calls& calls) {
    Calls found;
    for (const std::string& line : calls)
        if (line.rfind("PLANTED", 0) == 0) found.push_back(line);
    return found;
}

// The process's current folder and PATH while it lives, put back after.
class HostEnvironment {
public:
    HostEnvironment() {
        GetCurrentDirectoryA(sizeof folder_, folder_);
        path_.resize(GetEnvironmentVariableA("PATH", nullptr, 0));
        if (!path_.empty()) GetEnvironmentVariableA("PATH", &path_[0], static_cast<DWORD>(path_.size()));
        path_ = path_.c_str();
    }
    ~HostEnvironment() {
        SetCurrentDirectoryA(folder_);
        SetEnvironmentVariableA("PATH", path_.c_str());
    }
    void current_folder(const std::string& folder) { SetCurrentDirectoryA(folder.c_str()); }
    void path_first(const std::string& folder) { SetEnvironmentVariableA("PATH", (folder + ";" + path_).c_str()); }

private:
    char folder_[MAX_PATH];
    std::string path_;
};

class LibrarySearch : public kt_test::DriverTest {
protected:
    const std::string report_126 = "FAULTS32.ProcessFormatError(3601,Can not load %s, error=%d,[s:KEYLINE.DLL|i:126],1)";
};

// The generator alone beside the driver: the registry (in two rows), the
// provider and the port are missing, and libraries of their names lie in the
// host's current folder or on its PATH.
TEST_F(LibrarySearch, LibrariesInTheCurrentFolderOrOnPathAreNeverLoaded) {
    struct Case {
        const char* registry;  // "" none, a double, or the reference registry
        bool on_path;          // planted in a PATH folder, otherwise in the current folder
    } cases[] = {{"", false}, {"", true}, {"MODREG/full", false}, {"MODREG/full", true},
#ifdef KT_REFERENCE_MODREG
                 {"reference", false}, {"reference", true}
#endif
    };
    std::string planted = kt_test::fresh_folder("kt_planted");
    for (const char* entry : {"PLANTED/MODREG", "PLANTED/DRVCONF", "PLANTED/KEYLINE"}) ASSERT_TRUE(copy_double(entry, planted));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registry) + (c.on_path ? " PATH" : " current folder"));
        std::vector<std::string> libraries = {"KEYSYNTH/full"};
        if (std::strchr(c.registry, '/')) libraries.push_back(c.registry);
        const kt_test::Scenario& s = use(libraries, Placement::BesideDriver);
#ifdef KT_REFERENCE_MODREG
        if (std::string(c.registry) == "reference") {
            ASSERT_TRUE(CopyFileA(KT_REFERENCE_MODREG, (s.dir() + "\\MODREG.DLL").c_str(), FALSE));
        }
#endif
        HostEnvironment host;
        if (c.on_path) host.path_first(planted);
        else host.current_folder(planted);
        auto& d = load(s.driver_path());
        EXPECT_EQ(d.Init(1), 1);  // the report returns: the session opens without a port
        Calls calls = take_log();
        EXPECT_TRUE(same_calls({}, planted_lines(calls)));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), report_126), 2) << "SetupKeyEvent and SetupShiftKeys";
        EXPECT_EQ(module_path("DRVCONF.DLL"), "(not loaded)");
        unload();
        take_log();
    }
    kt_test::remove_folder(planted);
}

// The host in one folder, the driver and its siblings in a folder inside it.
TEST_F(LibrarySearch, TheDriverInAFolderOfItsOwnOpensASessionAndTypes) {
    for (bool registry : {false, true}) {
        SCOPED_TRACE(registry ? "through the registry" : "plain loads");
        std::vector<std::string> libraries = {"KEYSYNTH/full", "DRVCONF/full", "KEYLINE/full"};
        if (registry) libraries.push_back("MODREG/full");
        const kt_test::Scenario& s = use(libraries, Placement::BesideDriver);
        auto& d = load(s.driver_path());
        ASSERT_EQ(d.Init(1), 1);
        Calls calls = take_log();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), kt_test::shift_key_call());
        if (registry) {
            EXPECT_TRUE(same_calls(kt_test::opening_calls(0x1234, 1, 0) + Calls{kt_test::shift_key_call()}, calls));
        }
        for (const char* file : {"KEYSYNTH.DLL", "DRVCONF.DLL", "KEYLINE.DLL"})
            EXPECT_EQ(module_path(file), s.dir() + "\\" + file);

        const void* relay = reinterpret_cast<const void*>(fake_knobs()->key_event_routine);
        ASSERT_NE(relay, nullptr);
        std::int32_t shift = -1;
        fake_call_regs(relay, 0x1E, 1, 0, nullptr, 0, &shift);
        EXPECT_TRUE(same_calls({"KEYSYNTH.KeyEvent(1234,1E,1)"}, take_log()));
        unload();
        take_log();
    }
}

// The provider names the port with a folder part: an absolute path is taken
// as given, a relative one from the driver's folder, whatever the current
// folder holds under the same relative name.
TEST_F(LibrarySearch, APortNameWithAFolderPartIsTakenAsGivenOrFromTheDriversFolder) {
    std::string elsewhere = kt_test::fresh_folder("kt_port");
    std::string decoy = kt_test::fresh_folder("kt_decoy");
    ASSERT_TRUE(copy_double("OTHERPORT/full", elsewhere));
    CreateDirectoryA((decoy + "ports").c_str(), nullptr);
    ASSERT_TRUE(copy_double("PLANTED/OTHERPORT", decoy + "ports\\"));
    for (bool registry : {false, true}) {
        for (bool absolute : {true, false}) {
            SCOPED_TRACE(std::string(absolute ? "absolute" : "relative") + (registry ? ", registry" : ", plain"));
            std::vector<std::string> libraries = {"KEYSYNTH/full", "DRVCONF/full"};
            if (registry) libraries.push_back("MODREG/full");
            const kt_test::Scenario& s = use(libraries, Placement::BesideDriver);
            std::string ports = s.dir() + "\\ports\\";
            CreateDirectoryA(ports.c_str(), nullptr);
            ASSERT_TRUE(copy_double("OTHERPORT/full", ports));
            std::string name = absolute ? elsewhere + "OTHERPORT.DLL" : "ports\\OTHERPORT.DLL";
            fake_knobs()->provider_answer = 1;
            std::strcpy(fake_knobs()->provider_value, name.c_str());
            HostEnvironment host;
            host.current_folder(decoy);

            auto& d = load(s.driver_path());
            EXPECT_EQ(d.Init(1), 1);
            Calls calls = take_log();
            EXPECT_TRUE(same_calls({}, planted_lines(calls)));
            if (registry) {
                EXPECT_EQ(std::count(calls.begin(), calls.end(), "MODREG.RegisterDLLs(" + name + ",0,FFFE,0,&,0,Keyboard port)"), 1)
                    << "the registry gets the name unchanged";
            }
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "OTHERPORT.SetupKeyEvent(&)"), 1);
            EXPECT_EQ(module_path("OTHERPORT.DLL"), absolute ? elsewhere + "OTHERPORT.DLL" : ports + "OTHERPORT.DLL");
            unload();
            take_log();
            kt_test::remove_folder(ports);
        }
    }
    kt_test::remove_folder(elsewhere);
    kt_test::remove_folder(decoy + "ports\\");
    kt_test::remove_folder(decoy);
}

// Folders named in wide characters: longer than an 8-bit path holds, or in
// characters the ANSI code page cannot spell.
std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    out.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], static_cast<int>(out.size()))));
    return out;
}

std::wstring wide_module_path(const char* file) {
    HMODULE module = GetModuleHandleA(file);
    if (!module) return L"(not loaded)";
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size())));
    return path;
}

bool copy_double_to(const std::string& entry, const std::wstring& folder) {
    std::size_t slash = entry.find('/');
    std::string lib = entry.compare(0, slash, "PLANTED") == 0 ? entry.substr(slash + 1) : entry.substr(0, slash);
    return CopyFileW(wide(std::string(KT_FAKES_PATH) + "/" + entry + "/" + lib + ".DLL").c_str(),
                     (folder + wide(lib) + L".DLL").c_str(), FALSE);
}

// A chain of folders, the first a fresh temporary one, each inside the one
// before; all removed with their files at the end.
class FolderChain {
public:
    FolderChain() { folders_.push_back(wide(kt_test::fresh_folder("kt_chain"))); }
    void add(const std::wstring& name) {
        folders_.push_back(folders_.back() + name + L"\\");
        if (!CreateDirectoryW(folders_.back().c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            ADD_FAILURE() << "cannot make a folder of " << folders_.back().size() << " characters: " << GetLastError();
        clear(folders_.back());  // what an earlier run with the same process id left
    }
    ~FolderChain() {
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            clear(*folder);
            RemoveDirectoryW(folder->c_str());
        }
    }
    const std::vector<std::wstring>& folders() const { return folders_; }
    const std::wstring& leaf() const { return folders_.back(); }

private:
    static void clear(const std::wstring& folder) { kt_test::clear_folder(folder); }
    std::vector<std::wstring> folders_;
};

// The driver and its siblings in one folder, loaded by its wide path: one of
// 258 characters (its self name was cut at 255), one deeper than an 8-bit path
// holds (its folder was cut to a parent's), one named outside the ANSI code
// page (its folder became "??"). Every folder above holds decoys of every
// sibling, and so do the current folder and the first PATH entry.
TEST_F(LibrarySearch, TheDriverInADeepOrUnspellableFolderTakesItsSiblingsAndItsNameFromThatFolder) {
    std::string planted = kt_test::fresh_folder("kt_planted");
    const char* decoys[] = {"PLANTED/MODREG", "PLANTED/KEYSYNTH", "PLANTED/DRVCONF", "PLANTED/OTHERPORT"};
    for (const char* entry : decoys) ASSERT_TRUE(copy_double(entry, planted));
    std::wstring host_folder(32768, L'\0');  // holds the error service double, the driver's load-time import
    host_folder.resize(GetModuleFileNameW(nullptr, &host_folder[0], static_cast<DWORD>(host_folder.size())));
    host_folder.resize(host_folder.find_last_of(L'\\') + 1);
    const struct {
        const char* what;
        std::vector<std::wstring> names;  // empty: one folder that makes the driver's path 258 characters
    } folders[] = {
        {"a driver path of 258 characters", {}},
        {"a folder of over 259 characters", {std::wstring(100, L'a'), std::wstring(100, L'b'), std::wstring(100, L'c')}},
        {"a folder named outside the ANSI code page", {L"\u6F22\u5B57"}},
    };
    for (const auto& f : folders) {
        for (const char* registry : {"", "MODREG/full", "reference"}) {
#ifndef KT_REFERENCE_MODREG
            if (std::string(registry) == "reference") continue;
#endif
            SCOPED_TRACE(std::string(f.what) + ", registry: " + (*registry ? registry : "none"));
            FolderChain chain;
            for (const std::wstring& name : f.names) chain.add(name);
            if (f.names.empty()) chain.add(std::wstring(258 - 12 - 1 - chain.leaf().size(), L'p'));
            for (std::size_t i = 0; i + 1 < chain.folders().size(); ++i)
                for (const char* entry : decoys) ASSERT_TRUE(copy_double_to(entry, chain.folders()[i]));
            std::vector<std::string> libraries = {"KEYSYNTH/full", "DRVCONF/full", "OTHERPORT/full"};
            if (std::strchr(registry, '/')) libraries.push_back(registry);
            for (const std::string& entry : libraries) ASSERT_TRUE(copy_double_to(entry, chain.leaf()));
#ifdef KT_REFERENCE_MODREG
            if (std::string(registry) == "reference") {
                ASSERT_TRUE(CopyFileW(wide(KT_REFERENCE_MODREG).c_str(), (chain.leaf() + L"MODREG.DLL").c_str(), FALSE));
            }
#endif
            const std::wstring driver = chain.leaf() + L"k_tolmar.dll";
            ASSERT_TRUE(CopyFileW(wide(KT_DRIVER_PATH).c_str(), driver.c_str(), FALSE));
            ASSERT_TRUE(CopyFileW((host_folder + L"FAULTS32.DLL").c_str(), (chain.leaf() + L"FAULTS32.DLL").c_str(), FALSE));
            if (f.names.empty()) {
                ASSERT_EQ(driver.size(), 258u);
            }
            fake_knobs()->provider_answer = 1;  // answered only under the driver's own name (the log shows it)
            std::strcpy(fake_knobs()->provider_value, "OTHERPORT.DLL");
            HostEnvironment host;
            host.current_folder(planted);
            host.path_first(planted);

            auto& d = load(driver);
            ASSERT_NE(d.module, nullptr);
            EXPECT_EQ(d.Init(1), 1);
            Calls expected;
            for (const std::string& call : kt_test::opening_calls(0x1234, 1, 0, "OTHERPORT") + Calls{kt_test::shift_key_call("OTHERPORT")})
                if (call.rfind("MODREG.", 0) != 0 || std::string(registry) == "MODREG/full") expected.push_back(call);
            EXPECT_TRUE(same_calls(expected, take_log()));
            for (const char* file : {"KEYSYNTH.DLL", "DRVCONF.DLL", "OTHERPORT.DLL"})
                EXPECT_TRUE(wide_module_path(file) == chain.leaf() + wide(file)) << file;
            if (*registry) {
                EXPECT_TRUE(wide_module_path("MODREG.DLL") == chain.leaf() + L"MODREG.DLL");
            }
            unload();
            take_log();
        }
    }
    kt_test::remove_folder(planted);
}

std::string loaded_module_path(const char* file) {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(GetModuleHandleA(file), path, sizeof path);
    return path;
}

// A host that loads the driver as the README says (tests/driver/c_host.c,
// readme-load) takes its load-time imports, the error service and the GCC
// runtime, from the driver's folder, never from the current folder or PATH,
// which hold copies of every one; without them beside the driver its load
// fails where a plain load takes those copies.
TEST_F(LibrarySearch, AHostFollowingTheREADMENeverTakesAnImportFromTheCurrentFolderOrPath) {
    const char* imports[] = {"FAULTS32.DLL", "libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"};
    auto folder_of = [](const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); };
    const std::string tests_folder = folder_of(loaded_module_path(nullptr));
    // The error service double sits beside the tests, with fakectl.dll, which it imports.
    const std::string sources[] = {tests_folder + "FAULTS32.DLL", tests_folder + "fakectl.dll",
                                   loaded_module_path(imports[1]), loaded_module_path(imports[2]),
                                   loaded_module_path(imports[3])};
    auto copy_imports = [&](const std::string& folder) {
        for (const std::string& source : sources)
            ASSERT_TRUE(CopyFileA(source.c_str(), (folder + source.substr(folder_of(source).size())).c_str(), FALSE))
                << source;
    };
    std::string host = kt_test::fresh_folder("kt_readme_host");
    std::string drivers = kt_test::fresh_folder("drivers", host);
    std::string decoys = kt_test::fresh_folder("kt_decoys");
    ASSERT_TRUE(CopyFileA((tests_folder + "c_host.exe").c_str(), (host + "c_host.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(KT_DRIVER_PATH, (drivers + "k_tolmar.dll").c_str(), FALSE));
    copy_imports(decoys);
    HostEnvironment environment;
    environment.path_first(decoys);
    auto run = [&](const char* loader) {
        // The scenario folder without its backslash, which would escape the closing quote.
        return kt_test::run_child("\"" + host + "c_host.exe\" \"" + drivers.substr(0, drivers.size() - 1) +
                                      "\" 1 library=" + drivers + "k_tolmar.dll show-imports" +
                                      loader, decoys.c_str());
    };
    auto imports_from = [&](const std::string& folder) {
        Calls lines = {"FAULTS32.GetErrorInfoSize()"};  // the driver's attach
        for (const char* file : imports) lines.push_back("host.import " + std::string(file) + " from " + folder + file);
        return lines;
    };
    kt_test::ChildResult plain = run("");  // LoadLibraryA
    EXPECT_EQ(plain.exit_code, 0u);
    EXPECT_TRUE(same_calls(imports_from(decoys), plain.lines)) << "a plain load takes the copies there";
    kt_test::ChildResult readme = run(" readme-load");
    EXPECT_EQ(readme.exit_code, 1u);
    EXPECT_TRUE(same_calls({"host.load failed 126"}, readme.lines));

    copy_imports(drivers);
    readme = run(" readme-load");
    EXPECT_EQ(readme.exit_code, 0u);
    EXPECT_TRUE(same_calls(imports_from(drivers), readme.lines));
    kt_test::remove_folder(drivers);
    kt_test::remove_folder(host);
    kt_test::remove_folder(decoys);
}

// The first folder that holds the name decides: a file there that is no
// library is reported with its load's code, not passed over for a good one
// in a later folder.
TEST_F(LibrarySearch, AFileBesideTheDriverThatIsNoLibraryIsReportedWithItsLoadsCode) {
    const kt_test::Scenario& s = use({"KEYSYNTH/full", "DRVCONF/full"}, Placement::BesideDriver);
    HANDLE file = CreateFileA((s.dir() + "\\KEYLINE.DLL").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, "not a library", 13, &written, nullptr);
    CloseHandle(file);
    std::string chosen = kt_test::fresh_folder("kt_chosen");
    ASSERT_TRUE(copy_double("KEYLINE/full", chosen));
    SetDllDirectoryA(chosen.c_str());

    auto& d = load(s.driver_path());
    EXPECT_EQ(d.Init(1), 1);
    Calls calls = take_log();
    SetDllDirectoryA(nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "FAULTS32.ProcessFormatError(3601,Can not load %s, error=%d,[s:KEYLINE.DLL|i:193],1)"),
              2);
    EXPECT_EQ(module_path("KEYLINE.DLL"), "(not loaded)");
    unload();
    kt_test::remove_folder(chosen);
}

}  // namespace
