// Test programs as their own children.
#include "child.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace kt_test {
namespace {

// Maps child names to the functions that run them; registrations fill the table during static
// initialisation and run_as_child looks names up in it. The table is a function-local static, so
// it exists at the first registration, whatever order the source files are initialised in.
std::map<std::string, ChildMain>& children() {
    static std::map<std::string, ChildMain> table;
    return table;
}

}  // namespace

ChildRegistration::ChildRegistration(const char* name, ChildMain main) { children()[name] = main; }

std::string child_command(const std::string& name, const std::string& arguments) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return "\"" + std::string(path, n) + "\" --child " + name + (arguments.empty() ? "" : " " + arguments);
}

bool run_as_child(int argc, char** argv, int* exit_code) {
    if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return false;
    auto found = children().find(argv[2]);
    if (found == children().end()) {
        std::fprintf(stderr, "%s: no child named %s\n", argv[0], argv[2]);
        *exit_code = 2;
        // Still true, since a child was asked for: the caller gets exit code 2 instead of going on
        // to the tests.
        return true;
    }
    *exit_code = found->second(argc - 3, argv + 3);
    return true;
}

}  // namespace kt_test
