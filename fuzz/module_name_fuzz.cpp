// Fuzzes the driver's own file name as worked out from whatever path the platform reports.
#include <cstdint>
#include <cstring>
#include <string>

#include "bindings/module_name.h"
#include "common/platform.h"

namespace {

const std::uint8_t* g_data;
std::size_t g_size;
bool g_overlong_count;  // a platform that claims more characters than it wrote

std::uint32_t version() { return 6; }
std::uintptr_t base(const void*) { return 0x10000000; }
std::uint32_t file_name(std::uintptr_t, char* buffer, std::uint32_t size) {
    std::size_t n = g_size < size ? g_size : size;
    std::memcpy(buffer, g_data, n);
    return g_overlong_count ? size + 1000 : static_cast<std::uint32_t>(n);
}
std::uintptr_t handle(const char*) { return 0; }

kt::Platform g_platform{version, base, file_name, handle, 0};

}  // namespace

kt::Platform& kt::platform() { return g_platform; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    g_overlong_count = data[0] & 1;
    g_data = data + 1;
    g_size = size - 1;
    kt::ShortText name = kt::module_self_name();
    std::string_view text = name.view();
    if (text.size() > 255 || text.find('\\') != std::string_view::npos) __builtin_trap();
    if (g_overlong_count || g_size >= 32768) {  // the path never fits: no name rather than a cut one
        if (!text.empty()) __builtin_trap();
        return 0;
    }
    // The whole path, however long; its name after the last backslash, at most 255 characters of it.
    std::string_view whole(reinterpret_cast<const char*>(g_data), g_size);
    std::string_view part = kt::file_name_part(whole);
    if (whole.substr(whole.size() - part.size()) != part) __builtin_trap();
    if (part.substr(0, 255) != text) __builtin_trap();
    return 0;
}
