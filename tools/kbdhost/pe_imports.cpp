// kbdhost, the demo host: the import directory of a 32-bit PE file.
#include "pe_imports.h"

#include "paths.h"

#include <windows.h>

#include <cstdio>

namespace kbdhost {

namespace {

// Inspects a library as plain bytes, so a DLL that this process could not load can still be
// described. Both public functions read the whole file into memory and overlay the Windows PE
// structures on it: one names the processor a foreign file was built for, the other walks the
// import directory. Addresses in that directory are relative to the loaded image, so they are
// turned into file offsets through the section table before use.
std::string format_machine(WORD machine) {
    char text[96];
    std::snprintf(text, sizeof text, "a DLL for another processor (machine 0x%04X); this host is 32-bit x86", machine);
    return text;
}

// The whole file, at most 64 MiB; empty when it cannot be read.
std::vector<unsigned char> read_image(const std::string& path) {
    HANDLE h = CreateFileW(kt_service::wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    DWORD size = GetFileSize(h, nullptr), got = 0;
    // A failed size query or a file over the limit gives an empty buffer, which skips the read
    // below and reports the file as unreadable.
    std::vector<unsigned char> image(size == INVALID_FILE_SIZE || size > (64u << 20) ? 0 : size);
    // A short read counts as a failure, so callers get the complete file or nothing.
    bool read = !image.empty() && ReadFile(h, image.data(), size, &got, nullptr) && got == size;
    CloseHandle(h);
    if (!read) image.clear();
    return image;
}

}  // namespace

std::string foreign_kind(const std::string& path) {
    std::vector<unsigned char> image = read_image(path);
    if (image.empty()) return "";
    const std::size_t size = image.size();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (size < sizeof(IMAGE_DOS_HEADER) || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        static_cast<std::size_t>(dos->e_lfanew) > size - sizeof(IMAGE_NT_HEADERS32) ||
        reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew)->Signature != IMAGE_NT_SIGNATURE)
        return "not a Windows DLL (no PE header)";
    // The machine field lies at the same place in 32-bit and 64-bit images, so the 32-bit
    // structure serves to read it from both.
    WORD machine = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew)->FileHeader.Machine;
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "";
    case IMAGE_FILE_MACHINE_AMD64: return "a 64-bit (x86-64) DLL; this host and its driver are 32-bit";
    case 0xAA64: return "a 64-bit Arm DLL; this host and its driver are 32-bit x86";
    default: return format_machine(machine);
    }
}

std::vector<std::string> imported_libraries(const std::string& path) {
    std::vector<std::string> names;
    std::vector<unsigned char> image = read_image(path);
    const DWORD size = static_cast<DWORD>(image.size());
    if (size < sizeof(IMAGE_DOS_HEADER)) return names;
    // Compares by subtraction so that a huge offset cannot wrap round: with size 1000, offset 990
    // and length 20, 20 exceeds the 10 bytes left and the answer is false.
    auto at = [&](std::size_t offset, std::size_t length) { return offset <= size && length <= size - offset; };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || !at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32))) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    // The 64-bit optional header has another layout, so only the 32-bit magic goes on; the
    // directory count must also reach the import entry.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return names;
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    std::size_t section_table = reinterpret_cast<const unsigned char*>(sections) - image.data();
    if (!at(section_table, nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER))) return names;
    // A section at address 0x2000 with its data at file offset 0x600 maps 0x2010 to 0x610. An
    // address in no section's file data gives size, which the bounds checks below turn away.
    auto offset_of = [&](DWORD rva) -> std::size_t {
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return size;
    };
    std::size_t d = offset_of(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    for (; at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR)); d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + d);
        // A descriptor without a name ends the table; the loop condition ends it too if the file
        // runs out first.
        if (import->Name == 0) break;
        std::size_t name = offset_of(import->Name);
        std::size_t end = name;
        while (end < size && image[end]) ++end;
        // A name that reaches the end of the file without its terminator is left out.
        if (end < size) names.emplace_back(reinterpret_cast<const char*>(image.data() + name), end - name);
    }
    return names;
}

}  // namespace kbdhost
