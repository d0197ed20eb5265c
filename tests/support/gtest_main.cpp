// The main of the test programs that run no children of their own: GoogleTest's, and a crash fails the run.
#include <gtest/gtest.h>

#include "crash_exit.h"

int main(int argc, char** argv) {
    kt_exit_nonzero_on_crash();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
