// Virtual key generator binding.
#include "bindings/key_generator.h"

#include "bindings/registry_client.h"

namespace kt::key_generator {
namespace {
// Shared by all the functions below, so every handle goes through the same bound library.
LateBoundLibrary<GeneratorEntries> g_library{registry_client::kSource};
}

KeyEventFn key_event_entry() { return g_library.entries.KeyEvent; }

// The one function here that calls ensure(), so it has to come before the others. It answers 0
// when Open is not there.
std::uint32_t open(std::uint32_t open_param) {
    g_library.ensure(kFileName, kDescription);
    return g_library.entries.Open ? g_library.entries.Open(open_param) : 0;
}

// Without its entry the call does nothing, and the caller is not told.
void add_key(std::uint32_t handle, std::int32_t scan_code, std::int32_t key_id) {
    if (g_library.entries.AddKey) g_library.entries.AddKey(handle, scan_code, key_id);
}

void set_virtual_code(std::uint32_t handle, std::int32_t key_id, std::uint32_t value1, std::uint32_t byte1,
                      std::uint32_t byte2, std::uint32_t value2) {
    if (g_library.entries.SetVirtualCode) g_library.entries.SetVirtualCode(handle, key_id, value1, byte1, byte2, value2);
}

void set_mode(std::uint32_t handle, std::uint32_t mode) {
    if (g_library.entries.SetMode) g_library.entries.SetMode(handle, mode);
}

// Ends one handle only; g_library stays bound until finalize().
void close(std::uint32_t handle) {
    if (g_library.entries.Close) g_library.entries.Close(handle);
}

void initialize() { g_library.reset(); }
void finalize() { g_library.release(); }

}  // namespace kt::key_generator
