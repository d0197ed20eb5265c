// MODREG.DLL, the reference library registry: loads libraries on registration and keeps a record of each.
//
// Every entry point uses the register convention: arguments 1 to 3 in EAX,
// EDX and ECX, further arguments pushed in order (the last nearest the return
// address), removed by the callee. KT_REGCALL declares the stacked parameters
// in reverse order to get that layout (see src/common/abi.h).
#include <windows.h>

#include <cstring>
#include <mutex>

#include "common/abi.h"
#include "common/library_search.h"
#include "common/sibling_interfaces.h"
#include "modreg.h"
#include "service.h"

namespace {

kt_service::Library g_lib("MODREG");
std::mutex g_mutex;
LibraryInfo g_records[kMaxLibraries];  // a record with module 0 is a free slot
std::int32_t g_bound = 0;              // one past the highest slot in use

LibraryInfo* find(std::uint32_t module) {
    for (std::int32_t i = 0; i < g_bound; ++i)
        if (g_records[i].module == module && module != 0) return &g_records[i];
    return nullptr;
}

}  // namespace

extern "C" {

// RegisterDLLs(name, 0, 0xFFFE, 0, &index, 0, description): loads the library
// by file name and records it; 1 with *index set on success, 0 otherwise. The
// second, third, fourth and sixth arguments are not used. Registering a
// library that is registered already counts once more on the same record.
std::int32_t KT_REGCALL RegisterDLLs(const char* name, std::uint32_t, std::uint32_t, const std::uint8_t* description,
                                     std::uint32_t, std::int32_t* index, std::uint32_t) {
    if (!name || !index) return 0;
    // Found by the search rule, relative to the registry's own folder.
    HMODULE module = reinterpret_cast<HMODULE>(kt::library_search::load(kt::library_search::own_module(), name));
    if (!module) return 0;  // the load's last error stays for the caller to read
    std::lock_guard<std::mutex> lock(g_mutex);
    std::uint32_t handle = reinterpret_cast<std::uintptr_t>(module);
    LibraryInfo* record = find(handle);
    if (!record) {
        for (std::int32_t i = 0; i < kMaxLibraries && !record; ++i)
            if (g_records[i].module == 0) record = &g_records[i];
        if (!record) {
            FreeLibrary(module);
            g_lib.log(kt_service::strf("register %s: the table is full", name));
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memset(record, 0, sizeof *record);
        record->module = handle;
        if (description) std::memcpy(record->description, description, 1 + description[0]);
        std::strncpy(record->file_name, name, sizeof record->file_name - 1);
        GetModuleFileNameA(module, record->path, sizeof record->path - 1);
        if (record - g_records >= g_bound) g_bound = static_cast<std::int32_t>(record - g_records) + 1;
    }
    ++record->registrations;
    *index = static_cast<std::int32_t>(record - g_records);
    return 1;
}

// The bound of record indices: GetDLLInfo answers for 0 to GetDLLCount() - 1.
std::int32_t KT_REGCALL GetDLLCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_bound;
}

// The record at index, or null for an index out of range.
const LibraryInfo* KT_REGCALL GetDLLInfo(std::int32_t index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return index >= 0 && index < g_bound ? &g_records[index] : nullptr;
}

// The record of a registered module handle, or null.
const LibraryInfo* KT_REGCALL GetDLLInfoByHandle(std::uint32_t module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return find(module);
}

// Undoes one registration: frees the library once; the record goes with the
// last one. A handle it did not register (a library its caller loaded itself
// while the registry was absent) is freed too: a caller sends every release
// here, so refusing one would leave that library loaded.
std::uint8_t KT_REGCALL UnRegisterDLL(std::uint32_t module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    LibraryInfo* record = find(module);
    if (!record) return module && FreeLibrary(reinterpret_cast<HMODULE>(module)) ? 1 : 0;
    if (--record->registrations == 0) {
        std::memset(record, 0, sizeof *record);
        while (g_bound > 0 && g_records[g_bound - 1].module == 0) --g_bound;
    }
    return FreeLibrary(reinterpret_cast<HMODULE>(module)) ? 1 : 0;
}

// GetRecordLayout(), stdcall: kRecordLayout, the mark of this registry's
// record layout; a host reads the records of a registry that answers it.
std::uint32_t KT_STDCALL GetRecordLayout() { return kRecordLayout; }

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_MODREG_ENTRIES)
KT_SIBLING_IMPLEMENTS(KT_MODREG_CONTROLS)

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_lib.attach(module);
    return TRUE;
}
