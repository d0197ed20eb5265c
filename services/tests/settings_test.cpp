// The libraries' one settings reader: lines in, accepted values and problems (with line and reason) out.
#include <gtest/gtest.h>

#include "schemas.h"
#include "settings.h"

namespace {

using kt_service::parse_settings;
using kt_service::schema_of;

// One row of the table. Text is a std::string, not a char pointer, so a row can carry NUL bytes
// when it is built with an explicit length.
struct Case {
    // Used twice: it picks the schema, and with ".INI" added it is the file name that starts each
    // problem's text.
    const char* library;
    std::string text;
    std::string name;     // the setting asked for afterwards
    std::string value;    // what get(name) answers
    std::string problem;  // the one problem's text (its start), or "" for none
};

TEST(SettingsReader, AcceptsGoodLinesAndRefusesOthersWithLineAndReasonKeepingTheDefault) {
    const Case cases[] = {
        {"KEYLINE", "key_delay = 5\n", "key_delay", "5", ""},
        {"KEYLINE", "\xEF\xBB\xBFkey_delay = 5\r\n", "key_delay", "5", ""},  // a byte-order mark, CRLF
        {"KEYLINE", "# c\n; c\n\n  Key_Delay=7  \n", "key_delay", "7", ""},
        {"KEYLINE", "# a comment\rkey_delay = 5\rsource = live\r", "key_delay", "5", ""},  // lone CR line ends
        {"KEYLINE", "# c\rfrobnicate = 1\r\nkey_delay = 5\n", "key_delay", "5",
         "KEYLINE.INI line 2: unknown setting 'frobnicate'; ignored"},
        {"DRVCONF", "# ports\rk_tolmar.dll * = KEYLINE.DLL\rk_tolmar.dll 2 = KEYLINE.DLL\r", "k_tolmar.dll *",
         "KEYLINE.DLL", ""},
        {"DRVCONF", "k_tolmar.dll 010 = TEN.DLL\n", "k_tolmar.dll 010", "TEN.DLL", ""},
        {"DRVCONF", "k_tolmar.dll 0x = X.DLL\n", "k_tolmar.dll 0x", "",
         "DRVCONF.INI line 1: k_tolmar.dll 0x 'X.DLL' expected '<driver> <device> = <value>'"},
        {"KEYLINE", std::string("\xFF\xFEk\0e\0y\0", 8), "key_delay", "40",
         "KEYLINE.INI: is UTF-16 (little-endian) text, not UTF-8 or plain text; save it as UTF-8; the library's "
         "defaults apply"},
        {"KEYLINE", std::string("key_delay = 5\nkey_delay '5\0x", 28), "key_delay", "40",
         "KEYLINE.INI line 2: holds a NUL byte: not a text file"},
        {"KEYLINE", "source = li\x01ve\n", "source", "script",
         "KEYLINE.INI line 1: source 'li\\x01ve' is not one of script, live"},
        {"KEYLINE", "script = " + std::string(200000, 'w') + "\n" + std::string(200000, 'k') + " = 1\n", "script",
         std::string(200000, 'w'), "KEYLINE.INI line 2: unknown setting '" + std::string(40, 'k') +
                                       "...' (200000 characters); ignored"},
        {"KEYLINE", "", "key_delay", "40", ""},
        {"KEYLINE", "key_delay = 10\nkey_delay = -5\n", "key_delay", "10",
         "KEYLINE.INI line 2: key_delay '-5' is not a whole number from 0 to 10000; the default 40 applies"},
        {"KEYLINE", "key_delay = 10001\n", "key_delay", "40",
         "KEYLINE.INI line 1: key_delay '10001' is not a whole number from 0 to 10000; the default 40 applies"},
        {"KEYLINE", "frobnicate = yes\nsource = live\n", "source", "live",
         "KEYLINE.INI line 1: unknown setting 'frobnicate'; ignored"},
        {"KEYLINE", "\n\nsource = banana\n", "source", "script",
         "KEYLINE.INI line 3: source 'banana' is not one of script, live; the default script applies"},
        {"KEYLINE", "script\n", "script", "demo.keys", "KEYLINE.INI line 1: expected 'setting = value', found 'script'; ignored"},
        {"KEYLINE", "script =\n", "script", "demo.keys", "KEYLINE.INI line 1: script '' needs a value; the default demo.keys applies"},
        {"KEYLINE", "remap = 0xE01C:Nope\n", "remap", "", "KEYLINE.INI line 1: remap '0xE01C:Nope' has a bad pair: "},
        {"KEYLINE", "consume = maybe\n", "consume", "on",
         "KEYLINE.INI line 1: consume 'maybe' is neither yes nor no (on/off); the default on applies"},
        {"KEYLINE", "trace = maybe\n", "trace", "off",
         "KEYLINE.INI line 1: trace 'maybe' is not one of off, console, log; the default off applies"},
        {"KEYSYNTH", "output = printer\n", "output", "none",
         "KEYSYNTH.INI line 1: output 'printer' is not one of console, none, live; the default none applies"},
        {"KEYSYNTH", "OUTPUT = Console\n", "output", "Console", ""},
        {"FAULTS32", "raise.3601 = no\n", "raise.3601", "no", ""},
        {"FAULTS32", "raise.x = no\n", "raise.x", "", "FAULTS32.INI line 1: raise.x 'no' is not raise.<error code>; ignored"},
        {"DRVCONF", "k_tolmar.dll 0x10 = HEX.DLL\n", "k_tolmar.dll 0x10", "HEX.DLL", ""},
        {"DRVCONF", "k_tolmar.dll = KEYLINE.DLL\n", "k_tolmar.dll", "",
         "DRVCONF.INI line 1: k_tolmar.dll 'KEYLINE.DLL' expected '<driver> <device> = <value>', the device a number "
         "(decimal, or hexadecimal after 0x) or *; ignored"},
    };
    // Each row is parsed from scratch, so no setting or problem carries over to the next one.
    for (const Case& c : cases) {
        std::string file = std::string(c.library) + ".INI";
        kt_service::Settings s = parse_settings(file, c.text, schema_of(c.library));
        // A refused setting answers its schema default, or "" where there is none, as for raise.x
        // and a malformed driver line.
        EXPECT_EQ(s.get(c.name), c.value) << c.text;
        if (c.problem.empty()) {
            EXPECT_TRUE(s.problems.empty()) << c.text << (s.problems.empty() ? "" : s.problems[0].text());
        } else {
            // ASSERT, because the next line indexes problems[0]. A failure here leaves the test,
            // so later rows are not run.
            ASSERT_EQ(s.problems.size(), 1u) << c.text;
            // Only the start is compared, so a row may stop early: the remap row ends at "has a
            // bad pair: " and leaves the detail after it open.
            EXPECT_EQ(s.problems[0].text().substr(0, c.problem.size()), c.problem) << c.text;
        }
    }
}

TEST(SettingsReader, NamesALongParameterValueByItsLengthNotAsASyntaxError) {
    // 300 letters and the 4 of ".DLL" make the 304 characters named in the problem, 49 over the
    // limit of 255.
    std::string text = "k_tolmar.dll * = " + std::string(300, 'P') + ".DLL\n";
    kt_service::Settings s = parse_settings("DRVCONF.INI", text, schema_of("DRVCONF"));
    // Exactly one problem: the length is reported, with no second complaint about the line's form.
    ASSERT_EQ(s.problems.size(), 1u);
    // Searched for anywhere in the text, because the file name, line and setting come before it.
    EXPECT_NE(s.problems[0].text().find("is 304 characters long, more than the 255"), std::string::npos)
        << s.problems[0].text();
}

// The second argument of flag() is the answer for a setting that the file does not give. Nesting
// the calls makes the lookup go from raise.<code> to raise and then to true.
TEST(SettingsReader, TakesTheRaiseFamilyOverRaise) {
    kt_service::Settings s = parse_settings("FAULTS32.INI", "raise = no\nraise.42 = yes\n", schema_of("FAULTS32"));
    // raise.3601 is not in the text, so the inner call decides: raise = no gives false.
    EXPECT_FALSE(s.flag("raise.3601", s.flag("raise", true)));
    // raise.42 = yes is in the text and wins, although the fallback passed in is again false.
    EXPECT_TRUE(s.flag("raise.42", s.flag("raise", true)));
}

}  // namespace
