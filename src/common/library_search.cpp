// The library search rule, bound to kernel32.
//
// The plain LoadLibraryA of a bare name also searches the current folder and
// every PATH entry, and never the folder of the library that asks: a host
// started from a folder anyone can write to would run whatever library of
// that name lies there. Here every library is found in a folder of the rule
// and loaded by its full path.
//
// Only calls that every Win32 kernel has are imported: the driver must still
// load where the newer ones are missing.
#include "common/library_search.h"

#include <windows.h>

#include <cstring>

namespace kt::library_search {
namespace {

constexpr std::size_t kPathSize = 1024;

bool is_separator(char c) { return c == '\\' || c == '/'; }

HMODULE as_handle(Module module) { return reinterpret_cast<HMODULE>(module); }

Module not_found() {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

bool join(const char* folder, const char* name, char* path) {
    std::size_t a = std::strlen(folder), b = std::strlen(name);
    if (a + b + 1 > kPathSize) return false;
    std::memcpy(path, folder, a);
    std::memcpy(path + a, name, b + 1);
    return true;
}

bool is_file(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A full path, with its imports searched in its own folder, then the
// application's, the host's chosen and the system folder: never the current
// folder or PATH. Kernels without these search flags refuse them as an
// invalid parameter; there the altered search path still puts the library's
// own folder first.
Module load_full_path(const char* path) {
    char full[kPathSize];
    DWORD n = GetFullPathNameA(path, kPathSize, full, nullptr);  // folds "..", "." and slashes; path is absolute
    if (n == 0) return 0;
    if (n >= kPathSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return reinterpret_cast<Module>(module);
}

// A name with a folder part: absolute ("X:\...", "\\server\...") as given;
// "\..." from the root of base's drive; anything else relative to base's
// folder. "X:name" would name the current folder of drive X: found nowhere.
Module load_with_folder(const char* base_folder, const char* name) {
    char folder[kPathSize], path[kPathSize];
    bool drive = name[0] != '\0' && name[1] == ':';
    if (drive && is_separator(name[2])) return load_full_path(name);
    if (is_separator(name[0]) && is_separator(name[1])) return load_full_path(name);
    if (drive || std::strchr(name, ':')) return not_found();
    if (!*base_folder || std::strlen(base_folder) >= sizeof folder) return not_found();
    std::strcpy(folder, base_folder);
    if (is_separator(name[0])) {
        if (folder[1] != ':') return not_found();
        folder[2] = '\0';
    }
    if (!join(folder, name, path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return load_full_path(path);
}

// The host's chosen folders and the system folder, where the kernel has no
// search flags: the one SetDllDirectory folder, then the system folder.
Module load_from_host_and_system_folders(const char* name) {
    using GetDllDirectoryFn = DWORD(WINAPI*)(DWORD, LPSTR);
    char folder[kPathSize], path[kPathSize];
    auto get_dll_directory = reinterpret_cast<GetDllDirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetDllDirectoryA")));
    if (get_dll_directory) {
        DWORD n = get_dll_directory(kPathSize - 1, folder);
        if (n > 0 && n < kPathSize - 1) {
            if (!is_separator(folder[n - 1])) std::strcpy(folder + n, "\\");
            if (join(folder, name, path) && is_file(path)) return load_full_path(path);
        }
    }
    if (system_folder(folder, sizeof folder) && join(folder, name, path) && is_file(path))
        return load_full_path(path);
    return not_found();
}

}  // namespace

Module own_module() {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(&own_module), &info, sizeof info) == 0) return 0;
    return reinterpret_cast<Module>(info.AllocationBase);
}

bool module_folder(Module module, char* folder, std::size_t size) {
    DWORD n = GetModuleFileNameA(as_handle(module), folder, static_cast<DWORD>(size));
    if (n == 0 || n >= size) return false;
    while (n > 0 && !is_separator(folder[n - 1])) --n;
    folder[n] = '\0';
    return n > 0;
}

bool system_folder(char* folder, std::size_t size) {
    UINT n = GetSystemDirectoryA(folder, static_cast<UINT>(size));
    if (n == 0 || n + 2 > size) return false;
    if (!is_separator(folder[n - 1])) std::strcpy(folder + n, "\\");
    return true;
}

Module load(Module base, const char* file_name) {
    char folder[kPathSize];
    if (!module_folder(base, folder, sizeof folder)) folder[0] = '\0';
    return load_beside(folder, file_name);
}

Module load_beside(const char* base_folder, const char* file_name) {
    if (!file_name || !*file_name) return not_found();
    if (std::strpbrk(file_name, "\\/:")) return load_with_folder(base_folder, file_name);

    char folder[kPathSize], path[kPathSize];
    if (*base_folder && join(base_folder, file_name, path) && is_file(path)) return load_full_path(path);
    if (module_folder(0, folder, sizeof folder) && join(folder, file_name, path) && is_file(path))
        return load_full_path(path);  // the application's folder

    // The host's chosen folders, then the system folder: the loader knows the
    // ones added with AddDllDirectory, which cannot be listed. Already looked
    // for in the application's folder, the name is not found there now.
    HMODULE module = LoadLibraryExA(file_name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module) return reinterpret_cast<Module>(module);
    if (GetLastError() == ERROR_INVALID_PARAMETER) return load_from_host_and_system_folders(file_name);
    return 0;
}

}  // namespace kt::library_search
