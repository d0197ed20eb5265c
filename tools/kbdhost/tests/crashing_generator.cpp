// A virtual key generator that faults in the entry point KT_CRASH_IN names
// (Open, KeyEvent or Close), as a broken sibling would; otherwise it does nothing.
#include <windows.h>

#include <cstdint>
#include <cstring>

#define STD __attribute__((stdcall))

namespace {

void crash_if(const char* entry) {
    char wanted[32] = "";
    GetEnvironmentVariableA("KT_CRASH_IN", wanted, sizeof wanted);
    if (std::strcmp(wanted, entry) == 0) *static_cast<volatile std::uint32_t*>(nullptr) = 1;
}

}  // namespace

extern "C" {
std::uint32_t STD Open(std::uint32_t) {
    crash_if("Open");
    return 0x153;
}
void STD AddKey(std::uint32_t, std::uint32_t, std::uint32_t) {}
void STD SetVirtualCode(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void STD SetMode(std::uint32_t, std::uint32_t) {}
void STD KeyEvent(std::uint32_t, std::uint32_t, std::uint32_t) { crash_if("KeyEvent"); }
void STD Close(std::uint32_t) { crash_if("Close"); }
}
