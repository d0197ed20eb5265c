// Tests of the error service's formatter: placeholders, tags, missing arguments, the 255 limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "formatter.h"

namespace {

using faults32::FormatArgument;
using faults32::format_message;

// A string value: length and count before the characters.
struct StringValue {
    // The block holds 4 unused bytes, the count (-1) at offset 4, the length at 8, the characters
    // at 12 and a NUL: "X" takes 14 bytes.
    explicit StringValue(const std::string& s) : block(12 + s.size() + 1) {
        std::int32_t header[2] = {-1, static_cast<std::int32_t>(s.size())};
        std::memcpy(block.data() + 4, header, 8);
        std::memcpy(block.data() + 12, s.c_str(), s.size() + 1);
    }
    // Points at the characters, so the length is read just before them. The address must fit 32
    // bits, and this object must outlive the argument.
    std::uint32_t value() { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block.data() + 12)); }
    std::vector<char> block;
};

FormatArgument integer(std::int32_t v) { return {static_cast<std::uint32_t>(v), FormatArgument::kInteger, {}}; }
// The non-const reference refuses a temporary, whose block would be gone before the format runs.
FormatArgument string(StringValue& s) { return {s.value(), FormatArgument::kString, {}}; }

TEST(Formatter, FillsEachPlaceholderFromItsTaggedArgument) {
    StringValue name("KEYLINE.DLL");
    FormatArgument args[] = {string(name), integer(126), integer(-5), integer(255), integer(-1)};
    struct Case {
        const char* format;
        // The index of the last argument, not a count: 0 allows args[0] alone, -1 none.
        int high;
        const char* expected;
    } cases[] = {
        {"Can not load %s, error=%d", 1, "Can not load KEYLINE.DLL, error=126"},
        {"%s", 0, "KEYLINE.DLL"},
        {"[%d]", 4, "[<bad %d>]"},
        {"%s %d %d %x", 3, "KEYLINE.DLL 126 -5 ff"},
        {"%s %d %d %X %u", 4, "KEYLINE.DLL 126 -5 FF 4294967295"},
        {"100%% sure", 4, "100% sure"},
        {"%q and %", 4, "%q and %"},
        {"no placeholder", -1, "no placeholder"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_message(c.format, args, c.high), c.expected) << c.format;
}

TEST(Formatter, MarksAPlaceholderWithoutArgumentOrWithTheWrongTag) {
    StringValue name("X");
    FormatArgument args[] = {integer(7), string(name), {9, 3, {}}};
    // A wrong tag still uses up its argument; otherwise the first %d would find the 7 that %s
    // refused.
    EXPECT_EQ(format_message("%s|%d|%d", args, 2), "<bad %s>|<bad %d>|<bad %d>");
    EXPECT_EQ(format_message("%d %s %d", args, 1), "7 X <missing %d>");
    EXPECT_EQ(format_message("%d %d", args, 0), "7 <missing %d>");
    EXPECT_EQ(format_message("%d", args, -1), "<missing %d>");
    EXPECT_EQ(format_message("%s", nullptr, 3), "<missing %s>");
}

TEST(Formatter, ReadsNoArgumentPastTheHighIndex) {
    // The element after the high index is poisoned: reading it would show its text.
    StringValue secret("SECRET");
    FormatArgument args[] = {integer(1), string(secret)};
    EXPECT_EQ(format_message("%d %s", args, 0), "1 <missing %s>");
}

TEST(Formatter, ShowsTheEmptyStringAsNothing) {
    // The empty string is a null pointer here, with no length in front of it to read.
    FormatArgument args[] = {{0, FormatArgument::kString, {}}};
    EXPECT_EQ(format_message("[%s]", args, 0), "[]");
}

TEST(Formatter, CutsTheMessageAt255Characters) {
    std::string long_text(300, 'x');
    EXPECT_EQ(format_message(long_text, nullptr, -1), std::string(255, 'x'));
    StringValue big(std::string(400, 'y'));
    FormatArgument args[] = {string(big), integer(42)};
    // "ab" leaves room for 253 of the 400 characters, and nothing of the 42.
    std::string out = format_message("ab%s%d", args, 1);
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(out, "ab" + std::string(253, 'y'));
    std::string nearly_full(250, 'z');
    // args + 1 makes the 42 argument 0. The text comes to 252 characters here and to exactly 255
    // in the next check, so neither is cut.
    EXPECT_EQ(format_message(nearly_full + "%d", args + 1, 0), nearly_full + "42");
    EXPECT_EQ(format_message(nearly_full + "123%d", args + 1, 0), nearly_full + "12342");
    // The second %d has no argument; its 12-character mark would bring 253 characters to 265, so
    // the mark is cut too.
    EXPECT_EQ(format_message(nearly_full + "%d %d", args + 1, 0).size(), 255u);
}

TEST(Formatter, TreatsFormatTextAsPlainCharactersNotAsPrintfFormat) {
    // With no arguments a recognized %d would turn into a "missing" mark, so unchanged text shows
    // that widths and precisions are not parsed.
    EXPECT_EQ(format_message("%n%p%08d%.3s%ls", nullptr, -1), "%n%p%08d%.3s%ls");
}

}  // namespace
