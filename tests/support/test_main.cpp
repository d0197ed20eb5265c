// The main of every test program: the tests, or the child that the command line names.
#include <gtest/gtest.h>

#include "child.h"
#include "crash_exit.h"

int main(int argc, char** argv) {
    kt_exit_nonzero_on_crash();
    int exit_code;
    if (kt_test::run_as_child(argc, argv, &exit_code)) return exit_code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
