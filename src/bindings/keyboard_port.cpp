// Keyboard port binding.
#include "bindings/keyboard_port.h"

#include <windows.h>

#include <cstring>

#include "bindings/registry_client.h"
#include "common/short_text.h"
#include "error_reporting/error_reporting.h"
#include "k_tolmar_string.h"

namespace kt::keyboard_port {
namespace {

// PortLibraryName: plain data, so no static constructor or destructor is involved.
char g_library_name[ShortText::kMaxLength + 1];
LateBoundLibrary<PortEntries> g_library{registry_client::kSource};

// The code comes in as a parameter, so it is read before the string is built, which could change
// the thread's last error.
void report_cannot_load(std::uint32_t system_error) {
    ktolmar::StringValue name(g_library_name, std::strlen(g_library_name));
    // The first argument holds only the address of name's text, so name must outlive the raise
    // call.
    FormatArgument arguments[2] = {
        {reinterpret_cast<std::uintptr_t>(name.data()), FormatArgument::kString, {}},
        {system_error, FormatArgument::kInteger, {}},
    };
    error_reporting::raise_formatted_error(kCannotLoadError, ShortText(kCannotLoadFormat), arguments, 1);
}

void ensure_port_loaded() {
    if (g_library.acquired()) return;
    // A failed attempt leaves the handle 0, so the next port call tries again under the name set
    // by then. If the report returns instead of raising, the entries are still null and the
    // caller's check skips the call.
    if (!g_library.ensure(g_library_name, kDescription)) report_cannot_load(GetLastError());
}

}  // namespace

void set_library_name(std::string_view name) {
    // A longer name is cut to kMaxLength characters; the buffer's extra byte holds the terminator.
    std::size_t n = name.size() < ShortText::kMaxLength ? name.size() : ShortText::kMaxLength;
    std::memcpy(g_library_name, name.data(), n);
    g_library_name[n] = '\0';
}
const char* library_name() { return g_library_name; }
bool is_loaded() { return g_library.acquired(); }

void setup_key_event(KeyEventRoutine routine) {
    ensure_port_loaded();
    if (g_library.entries.SetupKeyEvent) g_library.entries.SetupKeyEvent(routine);
}

void setup_shift_keys(const ShiftKeySet* set) {
    ensure_port_loaded();
    if (g_library.entries.SetupShiftKeys) g_library.entries.SetupShiftKeys(set);
}

void reset_key_event() {
    ensure_port_loaded();
    if (g_library.entries.ResetKeyEvent) g_library.entries.ResetKeyEvent();
}

void initialize() {
    g_library.reset();
    set_library_name(kDefaultFileName);
}

void finalize() {
    // The release does not clear the handle, so is_loaded() keeps its answer until initialize()
    // resets the binding.
    g_library.release();
    g_library_name[0] = '\0';
}

}  // namespace kt::keyboard_port
