// A test program run again as its own child, to watch a load or an unload from outside the process.
//
// `<program> --child NAME ARGS...` runs the child registered under NAME, with
// ARGS, instead of the tests; its exit code is the process's. A child is
// defined beside the tests that run it:
//   KT_CHILD(lifecycle) { ...; return 0; }   // argc, argv: ARGS alone
#pragma once

#include <string>

namespace kt_test {

using ChildMain = int (*)(int argc, char** argv);

struct ChildRegistration {
    ChildRegistration(const char* name, ChildMain main);
};

// The command line that runs this program as the child name, followed by arguments.
std::string child_command(const std::string& name, const std::string& arguments);

// From main: runs the child that the command line asks for and stores its exit
// code; false when the command line asks for none.
bool run_as_child(int argc, char** argv, int* exit_code);

}  // namespace kt_test

#define KT_CHILD(name)                                                                     \
    static int kt_child_##name(int argc, char** argv);                                     \
    static const ::kt_test::ChildRegistration kt_child_registration_##name(#name, kt_child_##name); \
    static int kt_child_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
