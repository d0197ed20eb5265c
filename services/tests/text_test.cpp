// The readers' shared floor: line ends, encodings, how words are shown, the number rule, the key words, whole files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "keyline_settings.h"
#include "live_keys.h"
#include "script.h"
#include "temp_folder.h"
#include "text.h"
#include "text_file.h"

namespace {

using kt_service::split_lines;

// The brackets make empty lines visible: no lines at all give "", one empty line gives "[]", and
// "a\r\rb" gives "[a][][b]".
std::string joined(const kt_service::Lines& l) {
    std::string out;
    for (std::string_view line : l.lines) out += "[" + std::string(line) + "]";
    return out;
}

TEST(Lines, EndAtLfCrLfAndALoneCrAlike) {
    // A line end closes a line and does not open another, so "a\nb\n" is two lines; a last line
    // without an end still counts. CR followed by LF is one end, LF followed by CR is two:
    // "a\n\rb" has an empty line in the middle.
    struct Case {
        std::string text, lines;
    } cases[] = {
        {"a\nb\n", "[a][b]"},
        {"a\r\nb\r\n", "[a][b]"},
        {"a\rb\r", "[a][b]"},
        {"a\r\rb", "[a][][b]"},
        {"a\n\r\nb\rc", "[a][][b][c]"},
        {"a\n\rb", "[a][][b]"},         // LF then a lone CR: two line ends
        {"", ""},
        {"\n", "[]"},
        {"last", "[last]"},
        {"\xEF\xBB\xBFk = v\r", "[k = v]"},  // a UTF-8 byte-order mark at the start is skipped
        {"k\xEF\xBB\xBF", "[k\xEF\xBB\xBF]"},  // ... only there
    };
    for (const Case& c : cases) {
        kt_service::Lines l = split_lines(c.text);
        EXPECT_EQ(l.error, "") << c.text;
        EXPECT_EQ(joined(l), c.lines) << c.text;
    }
}

TEST(Lines, NameUtf16Utf32AndNulInsteadOfReadingThem) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes, which a plain literal converted to std::string would lose.
    // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer
    // mark has to be recognised first or that row would be named UTF-16.
    struct Case {
        std::string text;
        int line;
        const char* error;
    } cases[] = {
        {"\xFF\xFEk\0=\0"s, 0, "is UTF-16 (little-endian) text, not UTF-8 or plain text; save it as UTF-8"},
        {"\xFE\xFF\0k\0="s, 0, "is UTF-16 (big-endian) text"},
        {"\xFF\xFE\0\0k\0\0\0"s, 0, "is UTF-32 (little-endian) text"},
        {"\0\0\xFE\xFF\0\0\0k"s, 0, "is UTF-32 (big-endian) text"},
        {"k\0e\0y\0"s, 0, "is UTF-16 (little-endian) text without a byte-order mark"},
        {"\0k\0e"s, 0, "is UTF-16 (big-endian) text without a byte-order mark"},
        {"key_delay = 5\0 junk"s, 1, "holds a NUL byte"},
        {"a\r\nb\rc\nd\0"s, 4, "holds a NUL byte"},
        {"\xEF\xBB\xBF\0"s, 1, "holds a NUL byte"},
    };
    for (const Case& c : cases) {
        kt_service::Lines l = split_lines(c.text);
        // Compared up to the length of the expected text, so a row may give just the start of the
        // message.
        EXPECT_EQ(l.error.substr(0, std::strlen(c.error)), c.error) << l.error;
        EXPECT_EQ(l.bad_line, c.line) << c.error;
        // Refusal is total: even the good lines before a NUL are not handed out.
        EXPECT_TRUE(l.lines.empty());
    }
}

// The limit of 40 applies to the text as shown, the number in brackets to the characters given.
// Thirty backspaces are shown as \x08, four characters each, so ten of them fill the 40 and the
// word is cut, yet the note says 30.
TEST(Quoted, EscapesControlCharactersAndCutsLongWordsSayingHowLong) {
    using namespace std::string_literals;
    EXPECT_EQ(kt_service::quoted("key"), "'key'");
    EXPECT_EQ(kt_service::quoted("a\rb\n\t\\\x01\x7F"), "'a\\rb\\n\\t\\\\\\x01\\x7F'");
    // The NUL becomes \x00 and the x after it is an ordinary letter, so quoting goes by the
    // string's length and does not stop at a NUL.
    EXPECT_EQ(kt_service::quoted("k\0x"s), "'k\\x00x'");
    EXPECT_EQ(kt_service::quoted(std::string(200000, 'w')), "'" + std::string(40, 'w') + "...' (200000 characters)");
    // A cut never splits a character: 39 ASCII bytes, then a two-byte character across the 40th byte.
    EXPECT_EQ(kt_service::quoted(std::string(39, 'x') + "\xC3\xA9" + "zz"),
              "'" + std::string(39, 'x') + "\xC3\xA9...' (42 characters)");
    // Escapes count towards the length shown.
    EXPECT_EQ(kt_service::quoted(std::string(30, '\x08')), "'" + std::string("\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08\\x08") + "...' (30 characters)");
    // Exactly 40 is still shown in full, without dots or a length.
    EXPECT_EQ(kt_service::quoted(std::string(40, 'q')), "'" + std::string(40, 'q') + "'");
}

TEST(Numbers, AreDecimalOrHexadecimalAfter0xAndNeverOctal) {
    // The maximum itself is accepted: 4294967295 passes with max 0xFFFFFFFF. 4294967296 and
    // 0x100000000 are one more and would wrap to 0 in 32 bits, so the overflow has to be noticed
    // before the result is stored. Signs and blanks are refused, not skipped.
    struct Case {
        const char* text;
        std::uint32_t max;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"0", 10, true, 0},          {"10", 100, true, 10},     {"010", 100, true, 10},
        {"08", 100, true, 8},        {"0x10", 100, true, 16},   {"0X1f", 100, true, 31},
        {"0x0010", 100, true, 16},   {"4294967295", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, false, 0}, {"0x100000000", 0xFFFFFFFFu, false, 0},
        {"101", 100, false, 0},      {"", 100, false, 0},       {"0x", 100, false, 0},
        {"x10", 100, false, 0},      {"+1", 100, false, 0},     {"-1", 100, false, 0},
        {" 1", 100, false, 0},       {"1 ", 100, false, 0},     {"0x+1", 100, false, 0},
        {"0x-1", 100, false, 0},     {"1e2", 1000, false, 0},   {"0b1", 100, false, 0},
        {"12a", 1000, false, 0},     {"0x1g", 100, false, 0},   {"99999999999999999999", 0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        // A start value that no row expects as a result, so a refused parse that still writes to
        // its output is caught.
        std::uint32_t n = 12345;
        EXPECT_EQ(kt_service::parse_number(c.text, c.max, n), c.ok) << c.text;
        EXPECT_EQ(n, c.ok ? c.value : 12345u) << c.text << ": a refused number leaves its output alone";
    }
    std::uint32_t n = 0;
    // parse_number takes the same text as 16.
    EXPECT_FALSE(kt_service::parse_decimal("0x10", 100, n)) << "delays are decimal only";
    // A leading zero changes nothing: 060 is 60, where an octal reading would give 48.
    EXPECT_TRUE(kt_service::parse_decimal("060", 100, n));
    EXPECT_EQ(n, 60u);
}

// A key word as a script takes it and as a remap takes it: both the same code, or both refused.
TEST(KeyWords, MeanTheSameInScriptsAndRemaps) {
    // Bare digits are not codes: "28" and "1F" are refused for want of 0x, while "00" passes
    // because it is a key name, with code 0x5252.
    struct Case {
        const char* word;
        // Since 0 stands for refusal, it cannot be a key's code, and "0x0" is refused as well.
        // "0x10000" is refused because it does not fit in 16 bits, where it would be cut to 0.
        std::uint16_t code;  // 0: both refuse it
    } cases[] = {
        {"0x1F", 0x1F},  {"0X1f", 0x1F},   {"0x001C", 0x1C},  {"0xE035", 0xE035}, {"0xFFFF", 0xFFFF},
        {"Enter", 0x1C}, {"enter", 0x1C},  {"00", 0x5252},    {"Dot", 0x53},      {"/", 0xE035},
        {"0x+1F", 0},    {"0x-1", 0},      {"0x", 0},         {"0x0", 0},         {"0x10000", 0},
        {"1F", 0},        {"28", 0},         {"0x1G", 0},        {"Entr", 0},
        {"0x 1", 0},     {"x1F", 0},       {"\xEF\xBB\xBF" "A", 0},
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // The same word goes through the script reader, then through the remap reader on each side
        // of the colon. 0x29 is just a valid partner that makes the pair complete.
        keyline::Script script = keyline::parse_script("+" + word);
        keyline::KeyMap map = keyline::parse_key_map("0x29:" + word);
        keyline::KeyMap reverse = keyline::parse_key_map(word + ":0x29");
        bool in_script = script.error.empty();
        bool in_map = map.error.empty();
        // A blank ends a word in both readers, so a word with one is two words; the map must refuse the pair.
        if (word.find(' ') != std::string::npos) {
            EXPECT_FALSE(in_map) << word;
            continue;
        }
        EXPECT_EQ(in_script, c.code != 0) << word << ": " << script.error;
        EXPECT_EQ(in_map, c.code != 0) << word << ": " << map.error;
        EXPECT_EQ(reverse.error.empty(), c.code != 0) << word;
        // key_code() has no error text; its 0 is the refusal.
        EXPECT_EQ(keyline::key_code(word), c.code) << word;
        if (c.code) {
            EXPECT_EQ(script.steps.at(0).code, c.code) << word;
            // Checks the direction of a pair: the left key, 0x29, is turned into the word on the
            // right.
            EXPECT_EQ(map.apply(0x29), c.code) << word;
        }
    }
}

// ------------------------------------------------------------------ whole files

class WholeFile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with a fresh folder. The
    // destructor also runs after a failed ASSERT, which only returns from the test body.
    WholeFile() : dir_(kt_test::fresh_folder("kt_text")) {}
    ~WholeFile() override { kt_test::remove_folder(dir_); }
    // Binary mode keeps "\n" as one byte; text mode on Windows would write two and upset the exact
    // sizes tested below. The stream is a temporary, closed at the end of its statement, so the
    // file is complete before its path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + name, std::ios::binary) << text;
        return dir_ + name;
    }
    // Ends with a path separator, because file names are appended to it directly.
    std::string dir_;
};

TEST_F(WholeFile, IsReadWholeUpToTheLimitAndRefusedBeyondItWithoutBeingCut) {
    // Exactly the limit, 1048576 bytes, must still be read; the extra "\n" further down makes
    // 1048577 and is refused.
    std::string text(kt_service::kMaxTextBytes, '#');
    kt_service::TextFile at = kt_service::read_text_file(write("at.ini", text));
    EXPECT_EQ(at.status, kt_service::TextFile::kRead) << at.reason;
    EXPECT_EQ(at.text.size(), kt_service::kMaxTextBytes);
    kt_service::TextFile over = kt_service::read_text_file(write("over.ini", text + "\n"));
    EXPECT_EQ(over.status, kt_service::TextFile::kRefused);
    EXPECT_EQ(over.reason, "larger than 1048576 bytes, the most read from one file");
    // A refused file hands out no text, so a caller cannot take a cut-off beginning for the whole.
    EXPECT_TRUE(over.text.empty());
    // The second argument replaces the default limit: "k = v" is 5 bytes against 4.
    kt_service::TextFile small = kt_service::read_text_file(write("small.ini", "k = v"), 4);
    EXPECT_EQ(small.status, kt_service::TextFile::kRefused);
}

TEST_F(WholeFile, NamesAnAbsentFileAFolderAndADeviceApart) {
    kt_service::TextFile absent = kt_service::read_text_file(dir_ + "none.ini");
    EXPECT_EQ(absent.status, kt_service::TextFile::kAbsent);
    // Just the 9 characters "error 2 (" are compared, as the words after them come from the system
    // and depend on its language. The bracket keeps codes such as 20 from matching.
    EXPECT_EQ(absent.reason.substr(0, 9), "error 2 (") << absent.reason;
    // Here the folder is missing too, which Windows reports with a different code than a missing
    // file; both count as absent.
    kt_service::TextFile no_folder = kt_service::read_text_file(dir_ + "nowhere\\none.ini");
    EXPECT_EQ(no_folder.status, kt_service::TextFile::kAbsent) << no_folder.reason;
    // Without the folder the read below would find nothing and answer kAbsent, so the test stops
    // here if it cannot be made.
    ASSERT_TRUE(CreateDirectoryA((dir_ + "KEYLINE.INI").c_str(), nullptr));
    kt_service::TextFile folder = kt_service::read_text_file(dir_ + "KEYLINE.INI");
    EXPECT_EQ(folder.status, kt_service::TextFile::kRefused);
    EXPECT_EQ(folder.reason, "a folder, not a file");
    RemoveDirectoryA((dir_ + "KEYLINE.INI").c_str());
    kt_service::TextFile device = kt_service::read_text_file("NUL");  // the null device, by the name every Windows keeps for it
    EXPECT_EQ(device.status, kt_service::TextFile::kRefused);
    EXPECT_EQ(device.reason, "a device, not a file");
}

TEST_F(WholeFile, MakesSettingsAFolderOrAnOversizedFileIsOneProblemAndAnAbsentOneNone) {
    const kt_service::Schema& schema = keyline::settings_schema();
    // The first argument is the path to open, the second the name shown in problems, which is why
    // the texts below carry no folder.
    kt_service::Settings absent = kt_service::read_settings_file(dir_ + "KEYLINE.INI", "KEYLINE.INI", schema);
    EXPECT_FALSE(absent.found);
    EXPECT_TRUE(absent.problems.empty());
    EXPECT_EQ(absent.get("key_delay"), "40");
    ASSERT_TRUE(CreateDirectoryA((dir_ + "KEYLINE.INI").c_str(), nullptr));
    kt_service::Settings folder = kt_service::read_settings_file(dir_ + "KEYLINE.INI", "KEYLINE.INI", schema);
    // Removed before the ASSERT, which could leave the test early, and because a file of the same
    // name is written further down.
    RemoveDirectoryA((dir_ + "KEYLINE.INI").c_str());
    ASSERT_EQ(folder.problems.size(), 1u);
    EXPECT_EQ(folder.problems[0].text(), "KEYLINE.INI: a folder, not a file; the library's defaults apply");
    // A setting after a comment of a mebibyte is not lost without a word: the file is refused.
    write("KEYLINE.INI", "#" + std::string(kt_service::kMaxTextBytes, ' ') + "\nkey_delay = 5\n");
    // The file has 1 + 1048576 + 15 = 1048592 bytes, 16 over the limit.
    kt_service::Settings big = kt_service::read_settings_file(dir_ + "KEYLINE.INI", "KEYLINE.INI", schema);
    ASSERT_EQ(big.problems.size(), 1u);
    EXPECT_EQ(big.problems[0].text(),
              "KEYLINE.INI: larger than 1048576 bytes, the most read from one file; the library's defaults apply");
}

TEST(SystemText, PutsTheSubjectIntoTheSystemsInsert) {
    for (DWORD code : {ERROR_BAD_EXE_FORMAT, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}) {
        // Starts empty, so if the system has no text for the code, the search for %1 below still
        // has a valid string to look through.
        char raw[512] = "";
        // IGNORE_INSERTS leaves %1 standing in the raw text. That shows whether this system's
        // message has a place for the subject, whatever its language.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, raw, sizeof raw,
                       nullptr);
        std::string text = kt_service::system_text(code, "C:\\pos\\KEYLINE.DLL");
        std::string start = "error " + std::to_string(code) + " (";
        EXPECT_EQ(text.substr(0, start.size()), start) << text;
        EXPECT_EQ(text.find("%1"), std::string::npos) << text;
        // Holds in both directions: the path must appear where the raw text has %1 and must not be
        // added where it has none.
        EXPECT_EQ(text.find("C:\\pos\\KEYLINE.DLL") != std::string::npos, std::strstr(raw, "%1") != nullptr) << text;
        EXPECT_EQ(text.back(), ')') << "no line end or full stop inside: " << text;
    }
}

}  // namespace
