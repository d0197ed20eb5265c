// The error service FAULTS32.DLL, imported when the driver loads, and the records that cross to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/abi.h"

namespace kt {

// One element of an argument array; an array travels as the address of its
// first element and its high index (the number of elements less one).
struct FormatArgument {
    enum Tag : std::uint8_t { kInteger = 0, kString = 11 };
    std::uint32_t value;  // a signed integer, or a string value (null for the empty string)
    std::uint8_t tag;
    std::uint8_t unused[3];
};
static_assert(sizeof(FormatArgument) == 8, "argument records are 8 bytes");

// The service's record of the error it processed last. The service owns it.
struct ErrorInfoRecord {
    std::uint8_t message[256];  // ShortText
    std::uint8_t reserved256;
    std::uint8_t flags;
    std::uint8_t reserved258[22];
    std::int32_t error_code;
};
static_assert(offsetof(ErrorInfoRecord, flags) == 257, "Flags at 257");
static_assert(offsetof(ErrorInfoRecord, error_code) == 280, "ErrorCode at 280");

constexpr std::uint8_t kRaiseRequest = 2;  // Flags bit: the caller is to raise

}  // namespace kt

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
