// Tests of the port's keystroke scripts: names, scan codes, make and break, pauses, errors by line.
#include <gtest/gtest.h>

#include "script.h"

namespace {

using keyline::parse_script;
using keyline::Step;

// Flattens the steps into one string, so a single comparison checks kind, code and order together.
// Codes are in hex, each followed by a space: a make of 0x4F gives "+4F ", its break "-4F ", a
// pause of 25 ms "p25 ".
std::string steps_of(const keyline::Script& s) {
    std::string out;
    for (const Step& step : s.steps) {
        char b[32];
        if (step.kind == Step::kPause) std::snprintf(b, sizeof b, "p%u ", step.pause_ms);
        else std::snprintf(b, sizeof b, "%c%X ", step.kind == Step::kMake ? '+' : '-', step.code);
        out += b;
    }
    return out;
}

TEST(Script, TurnsNamesAndCodesIntoMakesAndBreaks) {
    // A bare name gives a make and a break, while a leading + or - gives just one of them. So "++"
    // is the make of the + key (4E) and "--" the break of the - key (4A).
    keyline::Script s = parse_script("1 00 .  # a comment\n+Shift a -shift\n0xE035 pause 25 ++ -- ENTER\n");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(steps_of(s), "+4F -4F +5252 -5252 +53 -53 +2A +1E -1E -2A +E035 -E035 p25 +4E -4A +1C -1C ");
    EXPECT_EQ(s.steps[6].line, 2);
    EXPECT_EQ(steps_of(parse_script("\xEF\xBB\xBF" "1\n")), "+4F -4F ") << "a leading byte-order mark is skipped";
}

TEST(Script, ReportsTheFirstBadLineAndPlaysNothing) {
    // The numeric rows sit one past a limit: 60001 ms for a pause and 0x10000 for a code of 16
    // bits.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 2\n\nQ9\n", "line 3: unknown key 'Q9'"},
        {"pause\n", "line 1: pause needs milliseconds from 0 to 60000"},
        {"1\npause 60001", "line 2: pause needs milliseconds from 0 to 60000"},
        {"0x10000", "line 1: unknown key '0x10000'"},
        {"0x", "line 1: unknown key '0x'"},
        {"-Foo", "line 1: unknown key 'Foo'"},
    };
    for (const Case& c : cases) {
        keyline::Script s = parse_script(c.text);
        EXPECT_EQ(s.error, c.error) << c.text;
        EXPECT_TRUE(s.steps.empty()) << c.text;
    }
}

TEST(Script, NamesEveryKeyOfTheKeyboardByItsScanCode) {
    for (std::uint16_t code : {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x4E, 0x4A, 0x37,
                               0xE035, 0x47, 0x48, 0x49, 0x01, 0x4B, 0x4C, 0x4D, 0x0E, 0x4F, 0x50, 0x51, 0x1C, 0x52,
                               0x5252, 0x53}) {
        std::string name = keyline::name_of_code(code);
        // The round trip needs one name per code, so 0x5252 and 0x52 must not share a name.
        EXPECT_FALSE(name.empty()) << code;
        EXPECT_EQ(keyline::code_of_name(name), code) << name;
    }
}

}  // namespace
