/* A host written in C: no C++ runtime of its own, no handler for any exception.
 *   c_host <scenario folder> <cycles> [error_flags=N] [only-load] [library=PATH] [unsettled] [readme-load]
 *          [show-imports]
 * only-load: each cycle only loads and unloads the driver; library=PATH: loads
 * and unloads that library instead of the driver (implies only-load);
 * unsettled: measures without settling the heaps first (see heap_settle.h);
 * readme-load: loads as the README tells hosts to (SetDefaultDllDirectories,
 * then LoadLibraryExW with the search flags); show-imports: in one cycle,
 * prints where each of the driver's load-time imports came from.
 * Built as C++ (cxx_host.cpp), the same host keeps the C++ runtime loaded and
 * catches the driver's exception by type.
 * Each cycle loads the driver, opens a session (Init, InitDevice), relays three
 * key events when the port took the relay, programs the generator and unloads.
 * The doubles' knobs and log live in fakectl.dll, which the driver's error
 * service brings in: the host binds it by name after each load and never holds
 * it, so nothing of the C++ runtime stays loaded on the host's account.
 * One cycle prints what the host saw, line by line; more cycles print the busy
 * heap bytes and page-file bytes before the first load, after the first cycle
 * and after the last, and whether the C++ runtime is still loaded after the last
 * unload (runtime=resident) or not (runtime=unloaded). */
#include <windows.h>
/* after windows.h */
#include <psapi.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crash_exit.h"
#include "fakectl.h"
#include "heap_settle.h"
#include "k_tolmar.h"
#ifdef __cplusplus
#include "k_tolmar_errors.h"
#endif

typedef FakeKnobs *(*FakeKnobsFn)(void);
typedef uint32_t (*FakeCallRegsFn)(const void *, uint32_t, uint32_t, uint32_t, const uint32_t *, int, int32_t *);
typedef uint8_t (*FakeRecordFlagsFn)(void);

static int g_verbose;
static int g_only_load;
static int g_settle = 1;
static const char *g_library = KT_DRIVER_PATH;
static int g_readme_load;
static int g_show_imports;

static void say(const char *format, ...) {
    va_list args;
    if (!g_verbose) return;
    va_start(args, format);
    fputs("host.", stdout);
    vprintf(format, args);
    fputc('\n', stdout);
    fflush(stdout);
    va_end(args);
}

static void *entry(HMODULE module, const char *name) {
    void *fn = module ? (void *)GetProcAddress(module, name) : NULL;
    if (!fn) {
        fprintf(stderr, "c_host: %s is not exported\n", name);
        exit(3);
    }
    return fn;
}

static void WINAPI count_key(int32_t user_data, KTOLMAR_KEYID key, int32_t x, int32_t y, int32_t w, int32_t h) {
    (void)key, (void)x, (void)y, (void)w, (void)h;
    ++*(int *)(uintptr_t)user_data;
}

/* One load, session and unload; 0 when the driver would not load. */
#ifdef __cplusplus
static void open_session(const char *what, KTOLMAR_INIT init, KTOLMAR_INIT_DEVICE init_device) {
    try {
        say("%s=%d", what, init ? init(1) : init_device(5, 2));
    } catch (ktolmar::ProcessErrorException &e) {
        say("%s raised %d:%s", what, e.Code, e.message());
    }
}
#else
static void open_session(const char *what, KTOLMAR_INIT init, KTOLMAR_INIT_DEVICE init_device) {
    say("%s=%d", what, init ? init(1) : init_device(5, 2));
}
#endif

/* The README's advice: the load-time imports from the driver's folder, the
 * application's, the host's added folders and the system folder alone. */
static HMODULE load_as_the_readme_says(const char *path) {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    SetDefaultDllDirectoriesFn set_default = (SetDefaultDllDirectoriesFn)(void *)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    wchar_t wide[MAX_PATH];
    if (!set_default || !set_default(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return NULL;
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH)) return NULL;
    return LoadLibraryExW(wide, NULL, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

static int cycle(int error_flags) {
    HMODULE driver = g_readme_load ? load_as_the_readme_says(g_library) : LoadLibraryA(g_library);
    if (!driver) {
        say("load failed %lu", GetLastError());
        return 0;
    }
    if (g_show_imports) {
        static const char *const imports[] = {"FAULTS32.DLL", "libstdc++-6.dll", "libgcc_s_dw2-1.dll",
                                              "libwinpthread-1.dll"};
        for (size_t i = 0; i < sizeof imports / sizeof *imports; ++i) {
            char path[MAX_PATH] = "(not loaded)";
            HMODULE import = GetModuleHandleA(imports[i]);
            if (import) GetModuleFileNameA(import, path, sizeof path);
            say("import %s from %s", imports[i], path);
        }
    }
    if (g_only_load) {
        FreeLibrary(driver);
        return 1;
    }
    HMODULE control = GetModuleHandleA("fakectl.dll");
    FakeKnobs *knobs = ((FakeKnobsFn)entry(control, "fake_knobs"))();
    FakeCallRegsFn call_regs = (FakeCallRegsFn)entry(control, "fake_call_regs");
    FakeRecordFlagsFn record_flags = (FakeRecordFlagsFn)entry(GetModuleHandleA("FAULTS32.DLL"), "FakeRecordFlags");
    knobs->error_code = 3601;
    strcpy(knobs->error_message, "port missing");
    knobs->error_flags = (uint8_t)error_flags;

    int keys = 0;
    ((KTOLMAR_GET_KEYS)entry(driver, "GetKeys"))(count_key, (int32_t)(uintptr_t)&keys);
    say("keys=%d", keys);
    open_session("Init", (KTOLMAR_INIT)entry(driver, "Init"), NULL);
    say("record flags=%X", record_flags());
    open_session("InitDevice", NULL, (KTOLMAR_INIT_DEVICE)entry(driver, "InitDevice"));
    if (knobs->key_event_routine)
        for (uint32_t i = 0; i < 3; ++i) call_regs((const void *)(uintptr_t)knobs->key_event_routine, 0x4F00 + i, 0x80 | i, 0, NULL, 0, NULL);
    ((KTOLMAR_SET_VIRTUAL_CODE)entry(driver, "SetVirtualCode"))(0, 0x0703, 1, 2, 3, 4);
    ((KTOLMAR_SET_MODE)entry(driver, "SetMode"))(0, 9);
    say("unload");
    FreeLibrary(driver);
    char loaded[128] = "";
    static const char *const files[] = {"MODREG.DLL", "KEYLINE.DLL", "KEYSYNTH.DLL", "DRVCONF.DLL", "k_tolmar.dll"};
    for (size_t i = 0; i < sizeof files / sizeof *files; ++i)
        if (GetModuleHandleA(files[i])) strcat(strcat(loaded, " "), files[i]);
    say("still loaded:%s", loaded);
    return 1;
}

/* Busy bytes over every heap of the process. */
static size_t heap_bytes(void) {
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    size_t bytes = 0;
    for (DWORD i = 0; i < n && i < 64; ++i) {
        PROCESS_HEAP_ENTRY entry;
        memset(&entry, 0, sizeof entry);
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return bytes;
}

static size_t pagefile_bytes(void) {
    PROCESS_MEMORY_COUNTERS memory;
    memset(&memory, 0, sizeof memory);
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return memory.PagefileUsage;
}

int main(int argc, char **argv) {
    kt_exit_nonzero_on_crash();
    if (argc < 3) {
        fputs("usage: c_host <scenario folder> <cycles> [error_flags=N] [only-load] [library=PATH] [unsettled]\n",
              stderr);
        return 2;
    }
    int cycles = atoi(argv[2]);
    int error_flags = 0;
    for (int i = 3; i < argc; ++i) {
        if (strncmp(argv[i], "error_flags=", 12) == 0) error_flags = (int)strtol(argv[i] + 12, NULL, 0);
        else if (strcmp(argv[i], "only-load") == 0) g_only_load = 1;
        else if (strncmp(argv[i], "library=", 8) == 0) g_library = argv[i] + 8, g_only_load = 1;
        else if (strcmp(argv[i], "unsettled") == 0) g_settle = 0;
        else if (strcmp(argv[i], "readme-load") == 0) g_readme_load = 1;
        else if (strcmp(argv[i], "show-imports") == 0) g_show_imports = 1;
        else {
            fprintf(stderr, "c_host: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (cycles < 1) {
        fprintf(stderr, "c_host: the number of cycles must be 1 or more: %s\n", argv[2]);
        return 2;
    }
    SetDllDirectoryA(argv[1]);
    g_verbose = cycles == 1;
    if (!g_verbose) SetEnvironmentVariableA("FAKE_ECHO", NULL); /* the doubles' log stays in the process */
    if (!g_verbose && g_settle) kt_settle_heaps();
    size_t heap_start = heap_bytes(), pagefile_start = pagefile_bytes();
    if (!cycle(error_flags)) return 1;
    size_t heap_first = heap_bytes(), pagefile_first = pagefile_bytes();
    for (int i = 1; i < cycles; ++i)
        if (!cycle(error_flags)) return 1;
    if (cycles > 1)
        printf("cycles=%d heap=%lu->%lu->%lu pagefile=%lu->%lu->%lu runtime=%s\n", cycles, (unsigned long)heap_start,
               (unsigned long)heap_first, (unsigned long)heap_bytes(), (unsigned long)pagefile_start,
               (unsigned long)pagefile_first, (unsigned long)pagefile_bytes(),
               GetModuleHandleA("libstdc++-6.dll") ? "resident" : "unloaded");
    return 0;
}
