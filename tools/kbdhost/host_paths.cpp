// kbdhost, the demo host: the file and folder helpers every room shares.
#include "host_paths.h"

#include "common/library_search.h"
#include "paths.h"

namespace kbdhost {

// Answers questions about files and folders, with paths converted from UTF-8 to wide characters
// for the system and back again for the callers.
std::string own_folder() { return folder_of(module_path(nullptr)); }

bool file_exists(const std::string& path) {
    // A folder counts as existing too.
    return GetFileAttributesW(kt_service::wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// C:\POS\a.dll gives C:\POS\; a bare file name gives an empty text, because npos + 1 wraps to 0.
std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

std::string module_path(HMODULE module) {
    return kt_service::utf8_path(kt::library_search::module_path(reinterpret_cast<kt::library_search::Module>(module)));
}

bool same_folder(const std::string& a, const std::string& b) {
    return lstrcmpiW(kt_service::wide_path(a).c_str(), kt_service::wide_path(b).c_str()) == 0;
}

std::string system_folder() {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written.
    return n > 0 && n < MAX_PATH ? kt_service::utf8_path(std::wstring(system, n)) + "\\" : std::string();
}

}  // namespace kbdhost
