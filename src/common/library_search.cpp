// The library search rule, bound to kernel32.
//
// The plain LoadLibraryA of a bare name also searches the current folder and
// every PATH entry, and never the folder of the library that asks: a host
// started from a folder anyone can write to would run whatever library of
// that name lies there. Here every library is found in a folder of the rule
// and loaded by its full path.
//
// Paths are wide-character text of any length: an 8-bit path is cut at 259
// characters and cannot spell a folder outside the ANSI code page, and a cut
// path names another folder (the parent of a deep one, "?" for a character it
// lost). Only the file names the interfaces pass are 8-bit.
//
// Only calls that every Win32 kernel has are imported: the driver must still
// load where the newer ones are missing.
#include "common/library_search.h"

#include <windows.h>

#include <cstring>

namespace kt::library_search {
namespace {

using Path = std::wstring;

// The longest path the kernel takes, in characters.
constexpr DWORD kLongestPath = 32768;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

HMODULE as_handle(Module module) { return reinterpret_cast<HMODULE>(module); }

Module failed(DWORD error) {
    SetLastError(error);
    return 0;
}

Module not_found() { return failed(ERROR_MOD_NOT_FOUND); }

// 8-bit text in the ANSI code page as wide text; false for text it cannot read.
bool widen(const char* text, Path& out) {
    out.clear();
    if (!*text) return true;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return false;
    out.resize(static_cast<std::size_t>(n));
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n) != n) return false;
    out.resize(static_cast<std::size_t>(n - 1));
    return true;
}

// What a kernel call that fills a buffer of a given size gives, asked with a
// buffer that grows until the whole text fits; empty when the call fails.
// fill(buffer, size) returns the characters written, or size or more when
// the text did not fit.
template <class Fill>
Path filled(Fill fill) {
    Path text(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(text.size());
        DWORD n = fill(&text[0], size);
        if (n == 0) return Path();
        if (n < size) {
            text.resize(n);
            return text;
        }
        if (size >= kLongestPath) return Path();
        text.resize(n > size ? n + 1 : 2 * size);
    }
}

Path with_separator(Path folder) {
    if (!folder.empty() && !is_separator(folder.back())) folder += L'\\';
    return folder;
}

bool is_file(const Path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A path with ".." and "." folded and its slashes made backslashes; empty when it cannot be made.
Path folded(const Path& path) {
    return filled([&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
}

// A full path, with its imports searched in its own folder, then the
// application's, the host's chosen and the system folder: never the current
// folder or PATH. Kernels without these search flags refuse them as an
// invalid parameter; there the altered search path still puts the library's
// own folder first.
Module load_full_path(const Path& path) {
    Path full = folded(path);  // path is absolute
    if (full.empty()) return failed(ERROR_FILENAME_EXCED_RANGE);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return reinterpret_cast<Module>(module);
}

// A name with a folder part: absolute ("X:\...", "\\server\...") as given;
// "\..." from the root of base's drive; anything else relative to base's
// folder. "X:name" would name the current folder of drive X: found nowhere.
Resolution resolve_with_folder(const Path& base_folder, const Path& name) {
    Resolution r;
    bool drive = name.size() >= 2 && name[1] == L':';
    Candidate c{Path(), Place::named};
    if ((drive && name.size() >= 3 && is_separator(name[2])) ||
        (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1]))) {
        c.path = name;
    } else if (drive || name.find(L':') != Path::npos || base_folder.empty()) {
        r.refused = ERROR_MOD_NOT_FOUND;
        return r;
    } else if (is_separator(name[0])) {
        if (base_folder.size() < 2 || base_folder[1] != L':') {
            r.refused = ERROR_MOD_NOT_FOUND;
            return r;
        }
        c = {base_folder.substr(0, 2) + name, Place::drive_root};
    } else {
        c = {base_folder + name, Place::base_folder};
    }
    Path full = folded(c.path);
    if (full.empty()) {
        r.refused = ERROR_FILENAME_EXCED_RANGE;
        return r;
    }
    c.path = full;
    r.tried.push_back(c);
    if (is_file(full)) r.found = 0;
    return r;
}

// The host's SetDllDirectory folder, with its separator; empty when it has none.
Path host_folder() {
    using GetDllDirectoryFn = DWORD(WINAPI*)(DWORD, LPWSTR);
    auto get_dll_directory = reinterpret_cast<GetDllDirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetDllDirectoryW")));
    return get_dll_directory
               ? with_separator(filled([&](wchar_t* buffer, DWORD size) { return get_dll_directory(size, buffer); }))
               : Path();
}

Path system_folder_path() {
    return with_separator(filled([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); }));
}

// The host's chosen folders and the system folder, where the kernel has no
// search flags: the one SetDllDirectory folder, then the system folder.
Module load_from_host_and_system_folders(const Resolution& r) {
    for (const Candidate& c : r.tried)
        if ((c.place == Place::host_folder || c.place == Place::system) && is_file(c.path)) return load_full_path(c.path);
    return not_found();
}

}  // namespace

Module own_module() {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(&own_module), &info, sizeof info) == 0) return 0;
    return reinterpret_cast<Module>(info.AllocationBase);
}

std::wstring module_path(Module module) {
    // A buffer too small is filled to its end and its size returned.
    return filled([&](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(as_handle(module), buffer, size); });
}

std::wstring module_folder(Module module) {
    Path path = module_path(module);
    std::size_t n = path.size();
    while (n > 0 && !is_separator(path[n - 1])) --n;
    path.resize(n);
    return path;
}

bool system_folder(char* folder, std::size_t size) {
    UINT n = GetSystemDirectoryA(folder, static_cast<UINT>(size));
    if (n == 0 || n + 2 > size) return false;
    if (folder[n - 1] != '\\' && folder[n - 1] != '/') std::strcpy(folder + n, "\\");
    return true;
}

Module load(Module base, const char* file_name) { return load_beside(module_folder(base), file_name); }

Module load_beside(const char* base_folder, const char* file_name) {
    Path folder;
    if (!widen(base_folder, folder)) folder.clear();
    return load_beside(folder, file_name);
}

Resolution resolve(const std::wstring& base_folder, const char* file_name) {
    Resolution r;
    Path name;
    if (!file_name || !widen(file_name, name) || name.empty()) {
        r.refused = ERROR_MOD_NOT_FOUND;
        return r;
    }
    if (name.find_first_of(L"\\/:") != Path::npos) return resolve_with_folder(base_folder, name);
    auto look = [&](const Path& folder, Place place) {
        if (folder.empty()) return false;  // a folder that cannot be known is not searched
        r.tried.push_back({folder + name, place});
        if (r.found < 0 && is_file(folder + name)) r.found = static_cast<int>(r.tried.size()) - 1;
        return r.found >= 0;
    };
    if (look(base_folder, Place::base_folder) || look(module_folder(0), Place::application)) return r;
    r.loader_searches = true;
    look(host_folder(), Place::host_folder) || look(system_folder_path(), Place::system);
    return r;
}

Module load_beside(const std::wstring& base_folder, const char* file_name) {
    Resolution r = resolve(base_folder, file_name);
    if (r.refused) return failed(r.refused);
    // A path is loaded as resolved, there or not (the loader's code says why not).
    if (!r.loader_searches) return load_full_path(r.tried[r.found >= 0 ? r.found : 0].path);

    // The host's chosen folders, then the system folder: the loader knows the
    // ones added with AddDllDirectory, which cannot be listed. Already looked
    // for in the application's folder, the name is not found there now.
    Path name;
    widen(file_name, name);
    HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module) return reinterpret_cast<Module>(module);
    if (GetLastError() == ERROR_INVALID_PARAMETER) return load_from_host_and_system_folders(r);
    return 0;
}

}  // namespace kt::library_search
