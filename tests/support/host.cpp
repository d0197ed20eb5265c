// Test host support.
#include "host.h"

#include "temp_folder.h"

#include <cstdio>

namespace kt_test {

// Builds the folder of doubles that a test runs against, loads the driver, and spells out the log
// lines expected from an opening. A Scenario copies the chosen doubles into a fresh folder and
// lets the loader find them, through the DLL directory or by a copy of the driver placed beside
// them. A Driver then loads the library and binds its entries. It has to come after the Scenario
// and be unloaded before it, since the Scenario's end removes the folder.
const char* const kSiblingFiles[5] = {"MODREG.DLL", "KEYLINE.DLL", "KEYSYNTH.DLL", "DRVCONF.DLL", "OTHERPORT.DLL"};

// GetModuleHandleA takes no reference, so asking does not keep a library loaded. The names come in
// the order of kSiblingFiles, not in load order.
std::string loaded_siblings() {
    std::string names;
    for (const char* file : kSiblingFiles)
        if (GetModuleHandleA(file)) names += std::string(names.empty() ? "" : " ") + file;
    return names;
}

Scenario::Scenario(std::initializer_list<std::string> libraries)
    : Scenario(std::vector<std::string>(libraries)) {}

namespace {
std::string host_folder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, n);
    // Keeps the trailing backslash. Without any backslash, npos + 1 wraps to 0 and the result is
    // empty.
    return full.substr(0, full.find_last_of('\\') + 1);
}
}  // namespace

Scenario::Scenario(const std::vector<std::string>& libraries, Placement placement) : placement_(placement) {
    dir_ = placement == Placement::BesideDriver ? fresh_folder("kt_drivers", host_folder()) : fresh_folder("kt_scenario");
    dir_.pop_back();  // without the trailing backslash, as SetDllDirectoryA takes it
    for (const std::string& entry : libraries) {
        // The variant picks only the source folder: KEYLINE/full copies KEYLINE/full/KEYLINE.DLL
        // to KEYLINE.DLL, so every variant loads under the same file name.
        std::string lib = entry.substr(0, entry.find('/'));
        std::string file = lib + ".DLL";
        std::string source = std::string(KT_FAKES_PATH) + "/" + entry + "/" + file;
        std::string target = dir_ + "\\" + file;
        if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
            ADD_FAILURE() << "cannot copy " << source << ": error " << GetLastError();
            // A failed copy fails the test but the other libraries are still copied.
            continue;
        }
    }
    if (placement == Placement::DllDirectory) {
        // This setting belongs to the whole process, so a second Scenario of this placement
        // replaces the folder of the first.
        SetDllDirectoryA(dir_.c_str());
    } else if (!CopyFileA(KT_DRIVER_PATH, driver_path().c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy the driver: error " << GetLastError();
    }
}

Scenario::~Scenario() {
    // Null restores the default search order, so later loads do not look in the removed folder.
    if (placement_ == Placement::DllDirectory) SetDllDirectoryA(nullptr);
    remove_folder(dir_ + "\\");
}

std::string Scenario::driver_path() const {
    return placement_ == Placement::BesideDriver ? dir_ + "\\k_tolmar.dll" : KT_DRIVER_PATH;
}

std::vector<std::string> full_scenario() {
    return {"MODREG/full", "KEYLINE/full", "KEYSYNTH/full", "DRVCONF/full"};
}

// Replaces lib's entry in the full scenario, or leaves the library out when variant is empty. The
// slash is part of the comparison, so a name that only begins like another does not match it. The
// replacement goes to the end of the list.
std::vector<std::string> scenario_with(const std::string& lib, const std::string& variant) {
    std::vector<std::string> libraries;
    for (const std::string& entry : full_scenario())
        if (entry.compare(0, lib.size() + 1, lib + "/") != 0) libraries.push_back(entry);
    if (!variant.empty()) libraries.push_back(lib + "/" + variant);
    return libraries;
}

Driver::Driver(const std::string& path) : KTOLMAR_ENTRIES() {
    module = LoadLibraryA(path.c_str());
    if (!module) {
        ADD_FAILURE() << "LoadLibraryA(" << path << ") failed: " << GetLastError();
        return;
    }
    if (!KTOLMAR_BIND_ENTRIES(this, module, GetProcAddress)) ADD_FAILURE() << "the driver's exports did not all bind";
}

Driver::Driver(const std::wstring& path) : KTOLMAR_ENTRIES() {
    // These flags make the loader look for the driver's own dependencies in the driver's folder;
    // the first of them needs a fully qualified path.
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        ADD_FAILURE() << "LoadLibraryExW(" << path.size() << " characters) failed: " << GetLastError();
        return;
    }
    if (!KTOLMAR_BIND_ENTRIES(this, module, GetProcAddress)) ADD_FAILURE() << "the driver's exports did not all bind";
}

Driver::~Driver() { unload(); }

void Driver::unload() {
    if (module) FreeLibrary(module);
    // Cleared so that the destructor does not free the library again after an explicit unload.
    module = nullptr;
}

FARPROC Driver::by_ordinal(int ordinal) const {
    // GetProcAddress takes an ordinal in place of the name pointer, in the low word with the rest
    // zero.
    return GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
}

FARPROC Driver::by_name(const char* name) const { return GetProcAddress(module, name); }

Calls opening_calls(std::uint32_t handle, std::uint32_t open_param, std::uint32_t device_param,
                    const std::string& port) {
    // Each pair gives the last two arguments of one AddKey line, in log order: with handle 1234,
    // the first pair becomes KEYSYNTH.AddKey(1234,1E,0).
    static const unsigned kKeys[31][2] = {
        {0x1E, 0x000}, {0x30, 0x001}, {0x2E, 0x002}, {0x20, 0x003}, {0x12, 0x100}, {0x21, 0x101}, {0x22, 0x102},
        {0x23, 0x103}, {0x17, 0x200}, {0x24, 0x201}, {0x25, 0x202}, {0x26, 0x203}, {0x4E, 0x300}, {0x4A, 0x301},
        {0x37, 0x302}, {0xE035, 0x303}, {0x47, 0x400}, {0x48, 0x401}, {0x49, 0x402}, {0x01, 0x403}, {0x4B, 0x500},
        {0x4C, 0x501}, {0x4D, 0x502}, {0x0E, 0x503}, {0x4F, 0x600}, {0x50, 0x601}, {0x51, 0x602}, {0x1C, 0x603},
        {0x52, 0x700}, {0x5252, 0x701}, {0x53, 0x703}};
    OpeningKeys keys;
    for (const auto& key : kKeys) keys.push_back({key[0], key[1]});
    return opening_calls_for("k_tolmar.dll", keys, true, 0x700, handle, open_param, device_param, port);
}

// The order matters, because same_calls compares index by index: generator, then parameter
// provider, then port. The GetDLLInfo argument counts these registrations, 0, 1 and 2. Numbers are
// printed in upper-case hex without leading zeros, as the log has them.
Calls opening_calls_for(const std::string& driver, const OpeningKeys& keys, bool has_double_zero,
                        std::int32_t zero_key_id, std::uint32_t handle, std::uint32_t open_param,
                        std::uint32_t device_param, const std::string& port) {
    char line[256];
    Calls calls = {
        "MODREG.RegisterDLLs(KEYSYNTH.DLL,0,FFFE,0,&,0,Virtual key generator for keyboard)",
        "MODREG.GetDLLInfo(0)",
    };
    std::snprintf(line, sizeof line, "KEYSYNTH.Open(%X)", open_param);
    calls.push_back(line);
    for (const auto& key : keys) {
        std::snprintf(line, sizeof line, "KEYSYNTH.AddKey(%X,%X,%X)", handle, key.first, key.second);
        calls.push_back(line);
    }
    if (has_double_zero) {
        // For handle 1234 and key id 0x700 the line begins KEYSYNTH.SetVirtualCode(1234,700. It
        // comes after all the AddKey lines.
        std::snprintf(line, sizeof line, "KEYSYNTH.SetVirtualCode(%X,%X,0,0,0,60000030)", handle,
                      static_cast<unsigned>(zero_key_id));
        calls.push_back(line);
    }
    calls.push_back("MODREG.RegisterDLLs(DRVCONF.DLL,0,FFFE,0,&,0,Driver parameters provider)");
    calls.push_back("MODREG.GetDLLInfo(1)");
    std::snprintf(line, sizeof line, "DRVCONF.GetParamValue(%s,%X,FFFFFFFF,&,&,FF)", driver.c_str(), device_param);
    calls.push_back(line);
    calls.push_back("MODREG.RegisterDLLs(" + port + ".DLL,0,FFFE,0,&,0,Keyboard port)");
    calls.push_back("MODREG.GetDLLInfo(2)");
    calls.push_back(port + ".SetupKeyEvent(&)");
    return calls;
}

std::string shift_key_call(const std::string& port) {
    unsigned char set[32] = {};
    // One bit per code, 256 in all: 0x1D is 29, so byte 3, bit 5, which prints as 20. 0x2A sets
    // byte 5 to 04, 0x38 sets byte 7 to 01 and 0xE0 sets byte 28 to 01, so the text starts
    // 0000002000040001.
    for (unsigned code : {0x1Du, 0x2Au, 0x38u, 0xE0u}) set[code / 8] |= 1u << (code % 8);
    std::string hex;
    char byte[3];
    for (unsigned char b : set) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        hex += byte;
    }
    return port + ".SetupShiftKeys(" + hex + ")";
}

ChildResult run_child(const std::string& command_line, const char* directory) {
    ProcessOptions options;
    options.directory = directory ? directory : "";
    options.timeout_ms = 120000;
    // Turns on the echo in the child's fakectl, so its call log arrives on stdout, mixed in order
    // with what the child itself prints and flushes there.
    options.environment = {{"FAKE_ECHO", "1"}};
    ProcessResult r = run_process(command_line, options);
    return {r.exit_code, r.finished, lines_of(r.out)};
}

}  // namespace kt_test
