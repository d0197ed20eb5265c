// The search rule's forms of a name: with a folder part, absolute or relative, and the failures' codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/library_search.h"
#include "host.h"
#include "temp_folder.h"

namespace {

namespace search = kt::library_search;

std::string loaded_path(search::Module module) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(module), path, sizeof path);
    return std::string(path, n);
}

TEST(LibrarySearchRule, NamesWithAFolderPartAreTakenFromTheBaseFolderOrAsGiven) {
    std::string base = kt_test::fresh_folder("kt_search");
    std::string sub = base + "ports\\";
    CreateDirectoryA(sub.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(KT_FAKES_PATH "/OTHERPORT/full/OTHERPORT.DLL", (sub + "OTHERPORT.DLL").c_str(), FALSE));
    HANDLE file = CreateFileA((base + "BAD.DLL").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, "not a library", 13, &written, nullptr);
    CloseHandle(file);
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    SetCurrentDirectoryA(sub.c_str());  // the current folder holds OTHERPORT.DLL too: it must not count

    struct Case {
        std::string name;
        DWORD error;  // 0: loads sub's OTHERPORT.DLL
    } cases[] = {
        {"ports\\OTHERPORT.DLL", 0},
        {"ports/OTHERPORT.DLL", 0},
        {"ports\\..\\ports\\.\\OTHERPORT.DLL", 0},
        {sub + "OTHERPORT.DLL", 0},
        {base.substr(2) + "ports\\OTHERPORT.DLL", 0},  // "\...": from the root of base's drive
        {"OTHERPORT.DLL", ERROR_MOD_NOT_FOUND},              // bare: base's folder has none
        {base.substr(0, 2) + "OTHERPORT.DLL", ERROR_MOD_NOT_FOUND},  // "X:name": drive X's current folder
        {"ports\\NOSUCH.DLL", ERROR_MOD_NOT_FOUND},
        {"BAD.DLL", ERROR_BAD_EXE_FORMAT},
        {"", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        search::Module module = search::load_beside(base.c_str(), c.name.c_str());
        DWORD error = GetLastError();
        if (c.error == 0) {
            ASSERT_NE(module, 0u) << "error " << error;
            EXPECT_EQ(loaded_path(module), sub + "OTHERPORT.DLL");
            FreeLibrary(reinterpret_cast<HMODULE>(module));
        } else {
            EXPECT_EQ(module, 0u);
            EXPECT_EQ(error, c.error);
        }
    }
    SetCurrentDirectoryA(previous);
    kt_test::remove_folder(sub);
    kt_test::remove_folder(base);
}

}  // namespace
