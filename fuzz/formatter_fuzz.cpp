// Fuzzes the reference error service's formatter with arbitrary format texts and typed arguments.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formatter.h"

namespace {

// String values must have 32-bit addresses, as on the target: keep them in the low 2 GB.
char* low_memory() {
    static char* area = static_cast<char*>(
        mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
    return area == MAP_FAILED ? nullptr : area;
}

}  // namespace

// Input: a count byte; per argument a tag byte and four value bytes (for a
// string tag the value's low byte is the length of a text taken from the
// input); the rest is the format text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char* area = low_memory();
    if (!area || size < 1) return 0;
    std::size_t pos = 1, used = 0;
    int count = data[0] % 9;
    std::vector<faults32::FormatArgument> args(count);  // exactly high index + 1: reading past it is caught
    for (int i = 0; i < count; ++i) {
        if (pos + 5 > size) return 0;
        std::uint8_t tag_byte = data[pos];
        std::uint32_t value;
        std::memcpy(&value, data + pos + 1, 4);
        pos += 5;
        std::uint8_t tag = tag_byte & 1 ? faults32::FormatArgument::kString : tag_byte >> 1;
        args[i].tag = tag;
        args[i].value = value;
        if (tag == faults32::FormatArgument::kString) {
            std::size_t n = value & 0xFF;
            if (n > size - pos) n = size - pos;
            if (n == 0) {
                args[i].value = 0;  // the empty string is the null address
                continue;
            }
            char* text = area + used + 8;
            std::int32_t header[2] = {-1, static_cast<std::int32_t>(n)};
            std::memcpy(area + used, header, 8);
            std::memcpy(text, data + pos, n);
            text[n] = '\0';
            used += 8 + n + 1;
            pos += n;
            args[i].value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text));
        }
    }
    std::string_view format(reinterpret_cast<const char*>(data + pos), size - pos);
    std::string message = faults32::format_message(format, args.empty() ? nullptr : args.data(), count - 1);
    if (message.size() > faults32::kMaxMessage) __builtin_trap();
    faults32::format_message(format, nullptr, 5);  // a null array counts as empty
    return 0;
}
