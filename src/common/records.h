// The records that cross a library boundary: one definition for the driver, the reference libraries and the doubles.
//
// Each holds what the interface fixes and no more. A library that keeps more
// in its record (the registry's names, the error service's counts) extends it
// in a header of its own; the driver never sees those fields. Plain C++ with
// no platform headers, so it also builds natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt {

// One element of an argument array, 8 bytes. An array travels as the address
// of its first element and its high index (the number of elements less one).
struct FormatArgument {
    enum Tag : std::uint8_t { kInteger = 0, kString = 11 };
    std::uint32_t value;  // a signed integer, or a string value's address (null for the empty string)
    std::uint8_t tag;
    std::uint8_t unused[3];
};
static_assert(offsetof(FormatArgument, tag) == 4 && sizeof(FormatArgument) == 8, "the tag at 4, records of 8 bytes");

// The error service's record of the error it processed last, as GetErrorInfoPtr
// answers it. The service owns it; a caller reads the message and the code and
// clears the raise request. Byte 256, bytes 258 to 279 and whatever follows
// the code belong to the service.
struct ErrorInfoRecord {
    std::uint8_t message[256];  // ShortText
    std::uint8_t service256;
    std::uint8_t flags;
    std::uint8_t service258[22];
    std::int32_t error_code;
};
static_assert(offsetof(ErrorInfoRecord, flags) == 257, "Flags at 257");
static_assert(offsetof(ErrorInfoRecord, error_code) == 280, "ErrorCode at 280");
static_assert(sizeof(ErrorInfoRecord) == 284, "the fields a caller may use end at 284");

constexpr std::uint8_t kRaiseRequest = 2;  // Flags bit: the caller is to raise

// The set of shift keys that the driver hands the port (SetupShiftKeys), by
// address: scan codes 0 to 255, code n at bit (n mod 8) of byte (n div 8).
struct ShiftKeySet {
    std::uint8_t bits[32];
};
static_assert(sizeof(ShiftKeySet) == 32, "a set of 256 bits");

// The registry's record of a library, as GetDLLInfo answers it. The registry
// owns it; a caller reads the first field right after the call and keeps
// neither the field's address nor the record's.
struct LibraryRecord {
    std::uint32_t module;  // the library's module handle
};

}  // namespace kt
