// Benchmark double of the driver parameters provider: names the default port library.
#include <cstring>

#include "common/abi.h"
#include "common/sibling_interfaces.h"

extern "C" {

std::uint32_t KT_STDCALL Init() { return 0; }

// Answers True with "KEYLINE.DLL" as a ShortText in the caller's buffer.
kt::Bool8 KT_STDCALL GetParamValue(const std::uint8_t*, std::uint32_t, std::int32_t, std::int32_t*,
                                   std::uint8_t* buffer, std::uint32_t capacity) {
    static const char kPort[] = "KEYLINE.DLL";
    std::uint32_t n = sizeof kPort - 1 < capacity ? sizeof kPort - 1 : capacity;
    buffer[0] = static_cast<std::uint8_t>(n);
    std::memcpy(buffer + 1, kPort, n);
    return 1;
}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_DRVCONF_ENTRIES)
