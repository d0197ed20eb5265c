// A test program that crashes fails its run: the crash filter every test program's main installs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "child.h"
#include "crash_exit.h"
#include "host.h"

namespace {

// Under Wine a std::thread that has run makes an unhandled fault end the
// process with exit status 0: the case the filter is there for.
void after_a_thread() { std::thread([] {}).join(); }

KT_CHILD(write_to_a_page_without_access) {
    after_a_thread();
    // Not through null: Wine lets a program write to the page at address 0.
    int* volatile page = static_cast<int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    *page = 1;
    return 0;
}

KT_CHILD(call_through_null) {
    after_a_thread();
    void (*volatile entry)() = nullptr;
    entry();
    return 0;
}

TEST(TestPrograms, ACrashEndsTheProcessWithANonzeroExitCodeAndSaysSo) {
    for (const char* child : {"write_to_a_page_without_access", "call_through_null"}) {
        SCOPED_TRACE(child);
        kt_test::ChildResult r = kt_test::run_child(kt_test::child_command(child, ""));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code, static_cast<unsigned>(KT_CRASH_EXIT_CODE));
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().rfind("crashed: exception 0xC0000005 at ", 0), 0u) << r.lines.back();
    }
}

}  // namespace
