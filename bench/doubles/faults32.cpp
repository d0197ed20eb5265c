// Benchmark double of the error service: a record that never asks for an exception.
#include <cstdint>

#include "common/abi.h"
#include "common/records.h"
#include "common/sibling_interfaces.h"

namespace {
kt::ErrorInfoRecord g_record;  // Flags 0: never a raise request
}

extern "C" {

std::uint32_t KT_STDCALL GetErrorInfoSize() { return sizeof g_record; }
// code, format, arguments in registers; the high index pushed.
void KT_REGCALL ProcessFormatError(std::int32_t, const char*, const void*, std::int32_t) {}
kt::ErrorInfoRecord* KT_REGCALL GetErrorInfoPtr() { return &g_record; }
void KT_REGCALL SendSysErrorInfo(std::uint32_t, const void*, const std::uint8_t*) {}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_FAULTS32_ENTRIES)
