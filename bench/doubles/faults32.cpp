// Benchmark double of the error service: a record that never asks for an exception.
#include <cstdint>

#include "common/abi.h"

namespace {
struct Record {
    std::uint8_t bytes[284];  // message, flags at 257 (0: do not raise), error code at 280
} g_record;
}  // namespace

extern "C" {

std::uint32_t KT_STDCALL GetErrorInfoSize() { return sizeof g_record; }
// code, format, arguments in registers; the high index pushed.
void KT_REGCALL ProcessFormatError(std::int32_t, const char*, const void*, std::int32_t) {}
Record* KT_REGCALL GetErrorInfoPtr() { return &g_record; }
void KT_REGCALL SendSysErrorInfo(std::uint32_t, const void*, const std::uint8_t*) {}

}  // extern "C"
