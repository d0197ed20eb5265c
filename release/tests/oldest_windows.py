#!/usr/bin/env python3
"""The oldest Windows each shipped file runs on, from what its import table names:
  oldest_windows.py FOLDER DRIVER.dll...
For every DLL and EXE in FOLDER, each function it imports from a system library
(kernel32, user32, gdi32) is looked up in the table below, which gives the first
Windows version that exports it (as the system's documentation states it); the file
needs the newest of them. Prints one line per file and the folder as a whole (a file
also needs what the files it imports from FOLDER need). Exits 1 when a system import is
not in the table (classify it here), or when a DRIVER's own imports need more than
Windows 2000.
msvcrt.dll is the system's C runtime on every one of these versions and is not read.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import pe_tool  # noqa: E402

NAMES = {(5, 0): "Windows 2000", (5, 1): "Windows XP", (6, 0): "Windows Vista", (6, 1): "Windows 7",
         (6, 2): "Windows 8"}
# The functions newer than Windows 2000 that the shipped files import or are likely to.
NEWER = {
    "AddVectoredExceptionHandler": (5, 1), "RemoveVectoredExceptionHandler": (5, 1),
    "GetModuleHandleExA": (5, 1), "GetModuleHandleExW": (5, 1),
    "GetDllDirectoryA": (5, 1), "GetDllDirectoryW": (5, 1), "SetDllDirectoryA": (5, 1), "SetDllDirectoryW": (5, 1),
    "AddDllDirectory": (6, 0), "RemoveDllDirectory": (6, 0), "SetDefaultDllDirectories": (6, 0),
    "GetTickCount64": (6, 0), "InitializeSRWLock": (6, 0), "AcquireSRWLockExclusive": (6, 0),
    "ReleaseSRWLockExclusive": (6, 0), "InitializeConditionVariable": (6, 0), "SleepConditionVariableCS": (6, 0),
    "WakeConditionVariable": (6, 0), "WakeAllConditionVariable": (6, 0), "InitOnceExecuteOnce": (6, 0),
    "GetSystemTimePreciseAsFileTime": (6, 2), "CreateSymbolicLinkW": (6, 0), "GetFinalPathNameByHandleW": (6, 0),
}
# Every other function the shipped files import from these libraries: there in Windows 2000.
OLDER = set("""
CreateHardLinkW FindFirstVolumeW FindNextVolumeW FindVolumeClose GetFileSizeEx IsDBCSLeadByteEx GetProcessTimes
GetDiskFreeSpaceExW
CloseHandle CreateEventA CreateFileA CreateFileW CreateSemaphoreA DeleteCriticalSection DeleteFileW
DisableThreadLibraryCalls DuplicateHandle EnterCriticalSection FileTimeToSystemTime FormatMessageA FreeLibrary
GetCurrentProcess GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetFileAttributesA GetFileAttributesW
GetFileInformationByHandle GetFileSize GetFileType GetFullPathNameA GetFullPathNameW GetHandleInformation
GetLastError GetModuleFileNameA GetModuleFileNameW GetModuleHandleA GetModuleHandleW GetProcAddress
GetProcessAffinityMask GetStartupInfoA GetSystemDirectoryA GetSystemTimeAdjustment GetSystemTimeAsFileTime
GetTempPathW GetThreadContext GetThreadPriority GetThreadTimes GetTimeZoneInformation GetVersion
GetVolumeInformationW GlobalFree InitializeCriticalSection IsDebuggerPresent LeaveCriticalSection LoadLibraryA
LoadLibraryExA LoadLibraryExW LoadLibraryW LocalFree MoveFileExW MultiByteToWideChar OpenProcess
OutputDebugStringA QueryPerformanceCounter QueryPerformanceFrequency RaiseException ReadFile ReleaseSemaphore
RemoveDirectoryW ResetEvent ResumeThread SetEndOfFile SetEnvironmentVariableA SetEvent SetFilePointer
SetLastError SetProcessAffinityMask SetSystemTime SetThreadContext SetThreadPriority SetUnhandledExceptionFilter
Sleep SuspendThread TlsAlloc TlsFree TlsGetValue TlsSetValue TryEnterCriticalSection VirtualProtect VirtualQuery
WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte lstrcmpiA WriteFile GetStdHandle ExitProcess
AdjustWindowRect BeginPaint CreateWindowExA DefWindowProcA DestroyWindow DispatchMessageA DrawTextA EndPaint
GetMessageA GetWindowTextA GetWindowTextLengthA InflateRect InvalidateRect KillTimer LoadCursorA PostQuitMessage
RegisterClassA SendMessageA SetFocus SetForegroundWindow SetTimer ShowWindow TranslateMessage
CreateSolidBrush DeleteObject GetStockObject RoundRect SelectObject SetBkMode
GetEnvironmentVariableA GetEnvironmentVariableW GetLocalTime CreateThread FreeLibraryAndExitThread CallNextHookEx
PeekMessageA PostThreadMessageA SetWindowsHookExA UnhookWindowsHookEx MapVirtualKeyA SendInput
GetSystemDirectoryW GetWindowsDirectoryW GetCurrentDirectoryA GetCurrentDirectoryW GetFileAttributesExA
GetFileAttributesExW FindFirstFileA FindFirstFileW FindNextFileA FindNextFileW FindClose GetLongPathNameW
GetTickCount IsBadReadPtr SetErrorMode TerminateProcess
GetCommandLineW lstrcmpiW
""".split())
SYSTEM = ("kernel32.dll", "user32.dll", "gdi32.dll")


def main(folder, drivers):
    unknown, own, needs = [], {}, {}
    files = sorted(f for f in os.listdir(folder) if f.lower().endswith((".dll", ".exe")))
    for name in files:
        imports = pe_tool.Image(os.path.join(folder, name)).imports()
        version, why = (5, 0), "nothing newer"
        for dll, functions in imports:
            if dll.lower() not in SYSTEM:
                continue
            for function in functions:
                if function in NEWER:
                    if NEWER[function] > version:
                        version, why = NEWER[function], "%s!%s" % (dll, function)
                elif function not in OLDER:
                    unknown.append("%s: %s!%s" % (name, dll, function))
        own[name] = (version, why)
        needs[name] = [dll for dll, _ in imports if dll in files or dll.lower() in (f.lower() for f in files)]
    if unknown:
        print("not classified (add each to the table in %s):\n  %s" % (os.path.basename(__file__), "\n  ".join(unknown)))
        return 1

    def whole(name, seen=()):
        version, why = own[name]
        for dll in needs[name]:
            match = next(f for f in files if f.lower() == dll.lower())
            if match not in seen:
                v, w = whole(match, seen + (name,))
                if v > version:
                    version, why = v, "%s, through %s" % (w, match)
        return version, why

    status = 0
    for name in files:
        (version, why), (total, total_why) = own[name], whole(name)
        print("%-22s its own imports: %s (%s); with what it loads from here: %s (%s)"
              % (name, NAMES[version], why, NAMES[total], total_why))
        if name in drivers and version > (5, 0):
            print("  %s needs more than Windows 2000 by its own imports" % name)
            status = 1
    print("the folder as a whole: %s" % NAMES[max(whole(n)[0] for n in files)])
    return status


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
