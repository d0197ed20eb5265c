/* Test programs: a crash ends the process with a nonzero exit code, in C and C++.
 *
 * Under Wine, once a std::thread has run in a process, a fault that nothing
 * handles ends the process with exit status 0, and CTest or a parent test
 * would take the crash for a pass. Each test program's main installs this
 * filter first: it names the exception on stderr and ends the process with
 * KT_CRASH_EXIT_CODE, without running any library's detach. */
#pragma once

#include <windows.h>

#include <stdio.h>

#define KT_CRASH_EXIT_CODE 3

static LONG WINAPI kt_crash_filter(EXCEPTION_POINTERS *info) {
    char line[96];
    DWORD written;
    int n = snprintf(line, sizeof line, "crashed: exception 0x%08lX at %p\n",
                     (unsigned long)info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, (DWORD)n, &written, NULL);
    TerminateProcess(GetCurrentProcess(), KT_CRASH_EXIT_CODE);
    return EXCEPTION_EXECUTE_HANDLER;
}

static inline void kt_exit_nonzero_on_crash(void) { SetUnhandledExceptionFilter(kt_crash_filter); }
