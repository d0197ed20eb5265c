// The kernel calls that a test cannot make a real system vary: one seam, bound to kernel32.
#pragma once

#include <cstdint>

namespace kt {

struct Platform {
    std::uint32_t (*get_version)();
    // VirtualQuery: the allocation base of the region holding address, 0 unless committed.
    std::uintptr_t (*committed_allocation_base)(const void* address);
    // GetModuleFileNameA: characters written, 0 on failure.
    std::uint32_t (*module_file_name)(std::uintptr_t module, char* buffer, std::uint32_t size);
    std::uintptr_t (*module_handle)(const char* file_name);
    // The instance handle that the platform passed to the library at process attach.
    std::uintptr_t instance;
};

// The seam in use; unit tests replace its members and restore them.
Platform& platform();
const Platform& system_platform();

}  // namespace kt
