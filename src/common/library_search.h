// Where a sibling library comes from: the one rule that the driver, the library registry and the demo host follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kt::library_search {

using Module = std::uintptr_t;

// The module this code is linked into: the driver, MODREG.DLL or a host.
Module own_module();

// Loads file_name on behalf of the module base, which names the folder a
// sibling is expected in:
//  - a bare file name is looked for, in this order, in base's folder, the
//    host application's folder, the folders the host chose for its libraries
//    (SetDllDirectory, AddDllDirectory) and the system folder, and loaded by
//    its full path; never from the current folder, never through PATH;
//  - a name with a folder part is loaded as given when absolute, and taken
//    relative to base's folder when relative.
// A library found in a folder gets its own imports from that folder first,
// then from the application's, the host's chosen and the system folder.
// Folders are worked out and searched in wide characters, whatever their
// length and whichever characters they hold; file_name is 8-bit text in the
// ANSI code page, as the interfaces pass it. A folder that cannot be known
// (base's, the application's) is not searched: never another in its place.
// Returns the module handle, or 0 with the thread's last error set: 126 when
// no folder holds the file, otherwise the code of the load that found the
// file and failed (193 for a file that is no library). No system call follows
// the failing load, so the caller can read that code at once.
Module load(Module base, const char* file_name);
// The same, with base's folder given (a path ending in a backslash; empty for
// none), for a host that looks for a module's siblings before that module is
// loaded. The 8-bit form reads base_folder in the ANSI code page.
Module load_beside(const std::wstring& base_folder, const char* file_name);
Module load_beside(const char* base_folder, const char* file_name);

// Where a load by the rule above would take file_name from, worked out
// without loading anything: the one rule that load and a checker (kbdhost
// doctor) both follow.
enum class Place {
    named,        // an absolute path, as given
    drive_root,   // "\..." from the root of base's drive
    base_folder,  // base's folder: a bare name there, or a relative path from it
    application,  // the application's folder
    host_folder,  // the folder the host chose with SetDllDirectory
    system,       // the system folder
};
struct Candidate {
    std::wstring path;  // full, with ".." and "." folded
    Place place;
};
struct Resolution {
    // The files looked for, in the load's order: one for a name with a folder
    // part, the rule's folders for a bare name.
    std::vector<Candidate> tried;
    int found = -1;  // the index in tried of the file the load takes; -1 when none exists
    // A bare name in neither base's nor the application's folder: the loader
    // searches the host's folders, including any added with AddDllDirectory
    // (which cannot be listed; tried holds the others), then the system folder.
    bool loader_searches = false;
    std::uint32_t refused = 0;  // nonzero: no file can be meant ("X:name", no base folder), the load's error
};
Resolution resolve(const std::wstring& base_folder, const char* file_name);

// The full path of a loaded module (or of the application, for 0), of any
// length; empty when the platform cannot tell.
std::wstring module_path(Module module);
// The folder of a loaded module (or of the application, for 0), with its
// trailing backslash, of any length; empty when the platform cannot tell.
std::wstring module_folder(Module module);
// The system folder, with its trailing backslash.
bool system_folder(char* folder, std::size_t size);

}  // namespace kt::library_search
