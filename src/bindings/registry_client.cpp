// Library registry client: the registry when it offers the entry points needed, the plain loader otherwise.
#include "bindings/registry_client.h"

#include <windows.h>

#include "common/library_search.h"
#include "common/short_text.h"

namespace kt::registry_client {
namespace {

constexpr std::uint32_t kRegisterMode = 0xFFFE;

// The plain loader: a library by the search rule, relative to the driver's
// own folder, and FreeLibrary. The description has no use here.
ModuleHandle load_beside_driver(const char* name, std::string_view = {}) {
    return library_search::load(library_search::own_module(), name);
}
bool free_library(ModuleHandle module) { return FreeLibrary(reinterpret_cast<HMODULE>(module)) != 0; }

// The registry is a binding of its own, acquired from the plain loader, never
// through itself. A failed load is retried on the next call, and nothing is
// looked up on a null handle (GetProcAddress(NULL, ...) would search the host
// executable).
LateBoundLibrary<RegistryEntries> g_registry{LibrarySource{&load_beside_driver, &free_library}};

}  // namespace

ModuleHandle acquire(const char* name, std::string_view description) {
    g_registry.ensure(kRegistryFileName, {});
    const RegistryEntries& registry = g_registry.entries;
    if (registry.RegisterDLLs && registry.GetDLLInfo) {
        ShortText text(description);  // the name goes as given: the registry decides where it comes from
        std::int32_t index;
        std::int32_t result = registry.RegisterDLLs(name, 0, kRegisterMode, text.data(), 0, &index, 0);
        if (result <= 0) return 0;
        const LibraryRecord* info = registry.GetDLLInfo(index);
        return info ? info->module : 0;  // a registry without a record has not loaded the library
    }
    return load_beside_driver(name);
}

bool release(ModuleHandle module) {
    g_registry.ensure(kRegistryFileName, {});
    if (g_registry.entries.UnRegisterDLL) return g_registry.entries.UnRegisterDLL(module) != 0;
    return free_library(module);
}

void initialize() { g_registry.reset(); }
void finalize() { g_registry.release(); }

std::uintptr_t registry_module() { return g_registry.module(); }

}  // namespace kt::registry_client
