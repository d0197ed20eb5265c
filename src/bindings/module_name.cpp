// Module name: the driver's own file name as the platform reports it.
#include "bindings/module_name.h"

#include <cstring>
#include <string>

#include "common/platform.h"

namespace kt {
namespace {

// Fields of a module record of systems below version 4.
constexpr std::size_t kRecordBase = 136;      // base address of the module's code
constexpr std::size_t kRecordNextHost = 140;  // next record in the chain from the executable
constexpr std::size_t kRecordNextOwn = 144;   // next record in the chain from the driver's instance

// The module file name is asked with this many characters first, then with
// twice as many until it fits; the kernel takes no path longer than the last.
constexpr std::uint32_t kFirstPathBuffer = ShortText::kMaxLength;
constexpr std::uint32_t kLongestPath = 32768;

std::uintptr_t field(std::uintptr_t record, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(record + offset), sizeof value);
    return value;
}

std::uintptr_t walk(std::uintptr_t record, std::uintptr_t base, std::size_t next) {
    while (record != 0) {
        if (field(record, kRecordBase) == base) return record;
        record = field(record, next);
    }
    return 0;
}

}  // namespace

std::string_view file_name_part(std::string_view path) {
    std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::uintptr_t resolve_module_handle(std::uintptr_t base) {
    const Platform& os = platform();
    if ((os.get_version() & 0xFF) >= 4) return base;
    char host_path[257];
    std::uint32_t n = os.module_file_name(0, host_path, 256);
    host_path[n < 256 ? n : 256] = '\0';
    if (std::uintptr_t found = walk(os.module_handle(host_path), base, kRecordNextHost)) return found;
    if (os.instance == 0) return 0;
    return walk(field(os.instance, kRecordNextOwn), base, kRecordNextOwn);
}

ShortText module_self_name() {
    const Platform& os = platform();
    std::uintptr_t base = os.committed_allocation_base(reinterpret_cast<const void*>(&resolve_module_handle));
    std::uintptr_t handle = resolve_module_handle(base);
    // The whole path, however long: a buffer too small is filled to its end
    // and its size returned, and a cut path ends in another name.
    std::string path(kFirstPathBuffer, '\0');
    for (;;) {
        std::uint32_t size = static_cast<std::uint32_t>(path.size());
        std::uint32_t n = os.module_file_name(handle, &path[0], size);
        if (n < size) {
            path.resize(n);
            break;
        }
        if (size >= kLongestPath) return ShortText();
        path.resize(2 * path.size());
    }
    return ShortText(file_name_part(path));
}

}  // namespace kt
