// kbdhost, the demo host: a crash anywhere in the session reported as such.
//
// A vectored handler sees a fault first, before any handler of the code that
// faulted and before the loader's own guard around a library's unload (which
// would swallow it and let the unload run on into a second fault). Faults in
// the system's own libraries are left to them (some probe memory on purpose)
// unless nothing handles them: the unhandled-exception filter reports those.
#include "crash_report.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_paths.h"
#include "exit_codes.h"

namespace kbdhost {
namespace {

const char* volatile g_under_way = nullptr;  // the main thread's call, or null
DWORD g_main_thread = 0;

const char* fault_name(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "an access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "a privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "an integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "an integer overflow";
    case EXCEPTION_STACK_OVERFLOW: return "a stack overflow";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "an array bounds fault";
    case EXCEPTION_IN_PAGE_ERROR: return "a page that could not be read in";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "a misaligned access";
    default: return nullptr;  // not a fault: a C++ exception, a debugger's event, a guard page
    }
}

HMODULE module_at(const void* address) {
    HMODULE module = nullptr;
    if (!address || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

std::string file_name(HMODULE module) {
    std::string path = module_path(module);
    return path.substr(folder_of(path).size());
}

bool in_system_folder(HMODULE module) {
    const std::string system = system_folder();
    return !system.empty() && same_folder(folder_of(module_path(module)), system);
}

// The place as "Close+0x1A": the nearest export at or below the address, read
// from the loaded image's export directory; the offset in the image without one.
std::string place_in(HMODULE module, std::uintptr_t address) {
    auto base = reinterpret_cast<const unsigned char*>(module);
    std::uintptr_t rva = address - reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const char* best = nullptr;
    std::uintptr_t best_rva = 0;
    if (nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT && dir.VirtualAddress && dir.Size) {
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
        const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
        const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            std::uintptr_t f = functions[ordinals[i]];
            if (f <= rva && f >= best_rva && (f < dir.VirtualAddress || f >= dir.VirtualAddress + dir.Size)) {
                best = reinterpret_cast<const char*>(base + names[i]);
                best_rva = f;
            }
        }
    }
    char text[320];
    if (best) std::snprintf(text, sizeof text, "%.256s+0x%X", best, static_cast<unsigned>(rva - best_rva));
    else std::snprintf(text, sizeof text, "offset 0x%X of its image", static_cast<unsigned>(rva));
    return text;
}

[[noreturn]] void report(const EXCEPTION_RECORD& record, const CONTEXT& context, HMODULE module) {
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    std::string where;
    if (module) {
        where = file_name(module) + " crashed at " + place_in(module, address);
    } else {
        // A jump to nowhere (a null or stale function pointer): the caller is the return address on the stack.
        std::uintptr_t back = 0;
        HMODULE caller = nullptr;
        if (!IsBadReadPtr(reinterpret_cast<const void*>(context.Esp), sizeof back)) {
            back = *reinterpret_cast<const std::uintptr_t*>(context.Esp);
            caller = module_at(reinterpret_cast<const void*>(back));
        }
        char text[64];
        std::snprintf(text, sizeof text, "address 0x%08X, in no library", static_cast<unsigned>(address));
        where = caller ? file_name(caller) + " crashed calling " + text + ", from " + place_in(caller, back)
                       : std::string("the session crashed at ") + text;
    }
    char detail[160] = "";
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        ULONG_PTR kind = record.ExceptionInformation[0];
        std::snprintf(detail, sizeof detail, ", %s 0x%08X",
                      kind == 1 ? "writing" : kind == 8 ? "executing" : "reading",
                      static_cast<unsigned>(record.ExceptionInformation[1]));
    }
    const char* under_way = g_under_way;
    bool main_thread = GetCurrentThreadId() == g_main_thread;
    std::string during = main_thread ? "" : ", on another thread";
    if (under_way) during += std::string(main_thread ? " during " : ", during ") + under_way;
    char code[96];
    std::snprintf(code, sizeof code, " (%s, exception 0x%08X%s)", fault_name(record.ExceptionCode),
                  static_cast<unsigned>(record.ExceptionCode), detail);
    std::string line = "kbdhost: " + where + code + during + "\n";
    // Straight to the handle: the writer's lock may be held by the thread that faulted.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kCrashed);
    for (;;) Sleep(INFINITE);
}

LONG CALLBACK first_look(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (!fault_name(record.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    HMODULE module = module_at(record.ExceptionAddress);
    if (module && in_system_folder(module)) return EXCEPTION_CONTINUE_SEARCH;  // the filter below, if unhandled
    report(record, *info->ContextRecord, module);
}

LONG WINAPI last_look(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (!fault_name(record.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    report(record, *info->ContextRecord, module_at(record.ExceptionAddress));
}

}  // namespace

void watch_for_crashes() {
    if (g_main_thread) return;
    g_main_thread = GetCurrentThreadId();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    AddVectoredExceptionHandler(1, first_look);
    SetUnhandledExceptionFilter(last_look);
}

CallUnderWay::CallUnderWay(const char* what) : previous_(g_under_way) { g_under_way = what; }

CallUnderWay::~CallUnderWay() { g_under_way = previous_; }

}  // namespace kbdhost
