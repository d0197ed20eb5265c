// Temporary folders for tests: unique, empty when handed out, removed with their files.
#pragma once

#include <windows.h>

#include <string>

namespace kt_test {

// Deletes the files directly in folder (a path ending in a backslash).
inline void clear_folder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA((folder + "*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
}

// The same for a folder named in wide characters, of any length and in any characters.
inline void clear_folder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

// A new empty folder under the temporary folder (or parent), as "...\prefix_<pid>_<n>\".
// Wine reuses process ids from run to run, so a folder an earlier run left
// behind is emptied first.
// With a parent (a path ending in a backslash), the folder is made there.
inline std::string fresh_folder(const std::string& prefix, std::string parent = "") {
    static int counter = 0;
    if (parent.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        parent = temp;
    }
    std::string folder = parent + prefix + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                         std::to_string(++counter) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    clear_folder(folder);
    return folder;
}

inline void remove_folder(const std::string& folder) {
    clear_folder(folder);
    RemoveDirectoryA(folder.c_str());
}

}  // namespace kt_test
