// The error service FAULTS32.DLL, imported when the driver loads (its records are in common/records.h).
#pragma once

#include <cstdint>

#include "common/abi.h"
#include "common/records.h"

// Imported by undecorated name (import library made with dlltool -k).
extern "C" {
std::uint32_t KT_STDCALL GetErrorInfoSize(void);
// code in EAX, format string value in EDX, argument array in ECX, high index
// pushed; the callee removes the 4 stacked bytes.
void KT_REGCALL ProcessFormatError(std::int32_t code, const char* format, const kt::FormatArgument* arguments,
                                   std::int32_t high_index);
kt::ErrorInfoRecord* KT_REGCALL GetErrorInfoPtr(void);
// context in EAX, raise address in EDX, report text (ShortText) in ECX.
void KT_REGCALL SendSysErrorInfo(std::uint32_t context, const void* raise_address, const std::uint8_t* text);
}
