// The platform seam bound to kernel32.
#include "platform.h"

#include <windows.h>

namespace kt {
namespace {

// The low byte is the major version: 3.51 gives 0x3303 in the low word, and masking with 0xFF
// leaves 3.
std::uint32_t get_version() { return GetVersion(); }

std::uintptr_t committed_allocation_base(const void* address) {
    MEMORY_BASIC_INFORMATION info;
    // Free or merely reserved memory gives 0, as a failed query does.
    if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return 0;
    return reinterpret_cast<std::uintptr_t>(info.AllocationBase);
}

std::uint32_t module_file_name(std::uintptr_t module, char* buffer, std::uint32_t size) {
    return GetModuleFileNameA(reinterpret_cast<HMODULE>(module), buffer, size);
}

std::uintptr_t module_handle(const char* file_name) {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(file_name));
}

// While instance is 0, resolve_module_handle walks only the chain that starts at the executable.
const Platform kSystem{get_version, committed_allocation_base, module_file_name, module_handle, 0};
Platform g_platform = kSystem;

}  // namespace

Platform& platform() { return g_platform; }
const Platform& system_platform() { return kSystem; }

}  // namespace kt
