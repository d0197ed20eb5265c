// Library registry client: the registry when it offers the entry points needed, the plain loader otherwise.
#include "bindings/registry_client.h"

#include <windows.h>

#include "common/library_search.h"
#include "common/short_text.h"

namespace kt {

void* lookup_entry(ModuleHandle module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

namespace registry_client {
namespace {

constexpr std::uint32_t kRegisterMode = 0xFFFE;

ModuleHandle g_registry = 0;
RegistryEntries g_entries;

// Loads a library by the search rule, relative to the driver's own folder.
ModuleHandle load_beside_driver(const char* name) {
    return library_search::load(library_search::own_module(), name);
}

// Loads the registry directly, never through itself, and binds its entries.
// A failed load is retried on the next call. Nothing is looked up on a null
// handle: GetProcAddress(NULL, ...) would search the host executable.
void ensure_registry_loaded() {
    if (g_registry != 0) return;
    g_registry = load_beside_driver(kRegistryFileName);
    if (g_registry != 0) g_entries.bind(g_registry);
}

}  // namespace

ModuleHandle acquire(const char* name, std::string_view description) {
    ensure_registry_loaded();
    if (g_entries.RegisterDLLs && g_entries.GetDLLInfo) {
        ShortText text(description);  // the name goes as given: the registry decides where it comes from
        std::int32_t index;
        std::int32_t result = g_entries.RegisterDLLs(name, 0, kRegisterMode, text.data(), 0, &index, 0);
        if (result <= 0) return 0;
        const std::uint32_t* info = g_entries.GetDLLInfo(index);
        return info ? info[0] : 0;  // a registry without a record has not loaded the library
    }
    return load_beside_driver(name);
}

bool release(ModuleHandle module) {
    ensure_registry_loaded();
    if (g_entries.UnRegisterDLL) return g_entries.UnRegisterDLL(module) != 0;
    return FreeLibrary(reinterpret_cast<HMODULE>(module)) != 0;
}

void initialize() {
    g_registry = 0;
    g_entries = RegistryEntries{};
}

void finalize() {
    if (g_registry != 0) FreeLibrary(reinterpret_cast<HMODULE>(g_registry));
}

std::uintptr_t registry_module() { return g_registry; }

}  // namespace registry_client
}  // namespace kt
