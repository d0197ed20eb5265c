// MODREG.DLL, the reference library registry: the record it keeps for each registered library.
#pragma once

#include <cstdint>

constexpr int kMaxLibraries = 64;

// What GetRecordLayout answers: this registry's records have the layout below
// (its version in the low byte). A host reads no records of a registry that
// does not answer it: another registry's records have a layout of their own.
constexpr std::uint32_t kRecordLayout = 0x4B524C01;

// The record that GetDLLInfo and GetDLLInfoByHandle return. The registry owns
// it; it is valid until the library's last UnRegisterDLL.
struct LibraryInfo {
    std::uint32_t module;          // the module handle (the first field: what the driver reads)
    std::int32_t registrations;    // RegisterDLLs calls not yet undone
    std::uint8_t description[256]; // ShortText, as registered first
    char file_name[260];           // the name as given to RegisterDLLs
    char path[260];                // the full path of the file that was loaded
};
