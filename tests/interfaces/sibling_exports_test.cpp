// Every library built in this tree from a sibling interface's description exports exactly what the
// description says: each entry point by its undecorated name, nothing more, nothing less. Read from
// the built DLLs' export tables, against the description as the compiler sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/sibling_interfaces.h"

namespace {

namespace siblings = kt::siblings;

// Compares the export table of each DLL on the build's list with the names its interface
// description calls for. The list is parsed into Library entries, each entry's expected set is
// worked out from the description and its exceptions, and read_exports parses the DLL's bytes for
// the actual set. Parsing trouble comes back as text in ExportTable, which the tests check before
// they look at the names.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The names in a PE file's export table, read from the file itself (no loader in between).
struct ExportTable {
    std::set<std::string> names;
    // Empty means the table was read, even if it holds no names. On failure names is empty too, so
    // check this first.
    std::string problem;
};

ExportTable read_exports(const std::string& path) {
    ExportTable t;
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit. An empty file gets past this line and is refused
    // by the size check below.
    if (!in.eof() && in.fail()) return {{}, "cannot be read"};
    // Offsets come from the file, so reads are checked against its size; the exception ends up as
    // a "malformed" problem. memcpy copes with unaligned offsets.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > image.size()) throw std::out_of_range("past the end");
        std::uint16_t v;
        std::memcpy(&v, image.data() + at, 2);
        return v;
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > image.size()) throw std::out_of_range("past the end");
        std::uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    };
    try {
        if (image.size() < 64 || image.compare(0, 2, "MZ") != 0) return {{}, "not an executable file"};
        std::size_t pe = u32(0x3C);
        if (u32(pe) != 0x00004550) return {{}, "no PE header"};
        std::size_t file_header = pe + 4, optional = file_header + 20;
        std::uint32_t sections = u16(file_header + 2), optional_size = u16(file_header + 16);
        // Only the 32-bit layout has its data directories at offset 96 of the optional header; the
        // first of them is the export table.
        if (u16(optional) != 0x10B) return {{}, "not a 32-bit image"};
        std::uint32_t export_rva = u32(optional + 96);
        // Turns a load-time address into a file offset through the 40-byte section headers. With a
        // section at address 0x5000 and raw offset 0x3000, 0x5010 becomes 0x3010.
        auto offset_of = [&](std::uint32_t rva) -> std::size_t {
            std::size_t table = optional + optional_size;
            for (std::uint32_t i = 0; i < sections; ++i) {
                std::size_t s = table + 40 * i;
                std::uint32_t size = u32(s + 8), address = u32(s + 12), raw = u32(s + 20);
                if (rva >= address && rva < address + size) return raw + (rva - address);
            }
            throw std::out_of_range("an address outside every section");
        };
        if (export_rva == 0) return t;  // exports nothing
        std::size_t dir = offset_of(export_rva);
        // This is the count of names, not of functions, so an export by ordinal alone goes unseen.
        std::uint32_t count = u32(dir + 24), names = u32(dir + 32);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The name table holds 4-byte addresses, so both the table and its entry need
            // translating: entry 2 lies 8 bytes in.
            std::size_t name = offset_of(u32(offset_of(names) + 4 * i));
            std::size_t end = image.find('\0', name);
            if (end == std::string::npos) return {{}, "an export name runs past the end"};
            t.names.insert(image.substr(name, end - name));
        }
    } catch (const std::out_of_range& e) {
        return {{}, std::string("malformed: ") + e.what()};
    }
    return t;
}

// A line of the build's list: file|interface|with controls|left out|only these|the library's own.
struct Library {
    std::string file, id;
    bool controls;
    std::vector<std::string> without, only, own;
};

std::vector<Library> built_libraries() {
    std::ifstream in(KT_SIBLING_LIBRARIES);
    std::vector<Library> all;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Cut by hand because split() drops empty parts, which would shift the fields:
        // "a.dll|X|1|||" must give six, the last three empty.
        for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            f.push_back(line.substr(start, bar - start));
        f.push_back(line.substr(start));
        if (f.size() != 6) {
            // A malformed line, a blank one included, fails the test, but the remaining lines are
            // still read.
            ADD_FAILURE() << KT_SIBLING_LIBRARIES << ": not a library line: " << line;
            continue;
        }
        all.push_back({"Z:" + f[0], f[1], f[2] == "1", split(f[3], ','), split(f[4], ','), split(f[5], ',')});
    }
    return all;
}

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += " " + n;
    return text.empty() ? " (none)" : text;
}

TEST(SiblingInterfaces, EveryLibraryBuiltFromADescriptionExportsWhatItSays) {
    std::vector<Library> libraries = built_libraries();
    std::set<std::string> ids;
    for (const Library& lib : libraries) {
        SCOPED_TRACE(lib.file);
        const siblings::Interface* face = siblings::find_interface(lib.id);
        ASSERT_NE(face, nullptr) << "no interface " << lib.id;
        ids.insert(lib.id);
        std::set<std::string> expected;
        // The order of these steps matters: a list of only these names replaces the described set,
        // controls included, then the left-out names go. The library's own names come last, so one
        // that is also left out is still expected.
        for (const siblings::Entry& e : *face)
            if (!e.control || lib.controls) expected.insert(e.name);
        if (!lib.only.empty()) expected = std::set<std::string>(lib.only.begin(), lib.only.end());
        for (const std::string& name : lib.without) expected.erase(name);
        expected.insert(lib.own.begin(), lib.own.end());

        ExportTable t = read_exports(lib.file);
        // Stops here because a failed read has no names, which would match an empty expected set.
        ASSERT_TRUE(t.problem.empty()) << t.problem;
        EXPECT_EQ(t.names, expected) << "exports" << listed(t.names) << "\n  described" << listed(expected);
        // Catches names such as Open@4, where the linker kept the stdcall suffix, and C++ names,
        // which begin with a question mark.
        for (const std::string& name : t.names)
            EXPECT_EQ(name.find_first_of("@?"), std::string::npos) << name << ": a decorated export name";
    }
    // Every sibling has at least its reference library and a test double built from its description.
    for (const siblings::Interface* face : siblings::kAll) EXPECT_EQ(ids.count(face->id), 1u) << face->id;
}

// The reader itself, on a file that is not a DLL and on one with a known export table.
TEST(SiblingInterfaces, TheExportReaderRefusesWhatIsNoImageAndReadsTheDriver) {
    EXPECT_FALSE(read_exports(KT_SIBLING_LIBRARIES).problem.empty());
    ExportTable driver = read_exports(KT_DRIVER_PATH);
    ASSERT_TRUE(driver.problem.empty()) << driver.problem;
    // These names are written out here rather than taken from a description, so the reader is
    // checked against an independent answer.
    EXPECT_EQ(driver.names, (std::set<std::string>{"CanMakeALT", "FixedZeros", "GetKeys", "Init", "InitDevice",
                                                   "SetMode", "SetVirtualCode"}))
        << listed(driver.names);
}

}  // namespace
