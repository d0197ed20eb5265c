// MODREG.DLL, the reference library registry: the record it keeps for each registered library.
#pragma once

#include <cstdint>

#include "common/records.h"

constexpr int kMaxLibraries = 64;

// What GetRecordLayout answers: this registry's records have the layout below
// (its version in the low byte). A host reads no records of a registry that
// does not answer it: another registry's records have a layout of their own.
constexpr std::uint32_t kRecordLayout = 0x4B524C01;

// The record that GetDLLInfo and GetDLLInfoByHandle return: the shared record
// (the module handle, all that the driver reads), then this registry's own
// fields. The registry owns it; it is valid until the library's last UnRegisterDLL.
struct LibraryInfo : kt::LibraryRecord {
    std::int32_t registrations;    // RegisterDLLs calls not yet undone
    std::uint8_t description[256]; // ShortText, as registered first
    char file_name[260];           // the name as given to RegisterDLLs
    char path[260];                // the full path of the file that was loaded
};
