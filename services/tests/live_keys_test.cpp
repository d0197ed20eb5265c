// Tests of the port's live source translation: hook events to set-1 codes, the remap, the shift keys' state.
#include <gtest/gtest.h>

#include "live_keys.h"

namespace {

using keyline::live_code;
using keyline::parse_key_map;

// The driver's shift-key set: Ctrl 0x1D, left Shift 0x2A, Alt 0x38 and the prefix 0xE0.
struct DriverSet {
    std::uint8_t bytes[32] = {};
    DriverSet() {
        for (int code : {0x1D, 0x2A, 0x38, 0xE0}) bytes[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
    }
};

TEST(LiveCode, GivesExtendedKeysTheE0Prefix) {
    EXPECT_EQ(live_code(0x1C, true, 0x0D), 0xE01C);   // keypad Enter
    EXPECT_EQ(live_code(0x1C, false, 0x0D), 0x1C);    // Enter
    EXPECT_EQ(live_code(0x35, true, 0x6F), 0xE035);   // keypad /
    EXPECT_EQ(live_code(0x52, false, 0x60), 0x52);    // keypad 0
    EXPECT_EQ(live_code(0x1D, true, 0xA3), 0xE01D);   // right Ctrl
}

TEST(LiveCode, KeepsNumLockPlainAndDropsEventsWithoutAScanCode) {
    EXPECT_EQ(live_code(0x45, true, 0x90), 0x45);
    EXPECT_EQ(live_code(0, false, 0xE7), 0);          // a character typed by software
    EXPECT_EQ(live_code(0x100 | 0x4F, false, 0x61), 0x4F);  // only the scan code's low byte counts
}

TEST(KeyMap, MapsScanCodesAndKeyNames) {
    keyline::KeyMap map = parse_key_map("0xE01C:Enter, 0xE052:00  0x29:0x53");
    EXPECT_EQ(map.error, "");
    EXPECT_EQ(map.apply(0xE01C), 0x1C);
    EXPECT_EQ(map.apply(0xE052), 0x5252);
    EXPECT_EQ(map.apply(0x29), 0x53);
    EXPECT_EQ(map.apply(0x4F), 0x4F);
    EXPECT_EQ(parse_key_map("").to.size(), 0u);
}

TEST(KeyMap, RefusesABadPairAndMapsNothing) {
    for (const char* text : {"0xE01C", "0xE01C:", "nokey:Enter", "0xE052:0x10000", "0x1C:Enter 0xZZ:00"}) {
        keyline::KeyMap map = parse_key_map(text);
        EXPECT_NE(map.error, "") << text;
        EXPECT_EQ(map.to.size(), 0u) << text;
    }
}

TEST(ShiftState, MarksMembersAndPassesAHeldShiftKeyOnce) {
    DriverSet set;
    keyline::ShiftState state;
    std::uint32_t value = 0xFF;
    EXPECT_TRUE(state.event(0x2A, false, set.bytes, value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(state.held(0x2A));
    EXPECT_FALSE(state.event(0x2A, false, set.bytes, value));  // the desktop's repeat
    EXPECT_FALSE(state.event(0x2A, false, set.bytes, value));
    EXPECT_TRUE(state.event(0x1E, false, set.bytes, value));   // A, not a member
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(state.event(0x1E, false, set.bytes, value));   // a repeat of A types again
    EXPECT_TRUE(state.event(0x2A, true, set.bytes, value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(state.held(0x2A));
    EXPECT_TRUE(state.event(0x2A, false, set.bytes, value));   // pressed anew after its release
}

TEST(ShiftState, JudgesExtendedCodesByTheirLowByte) {
    DriverSet set;
    keyline::ShiftState state;
    std::uint32_t value = 0;
    EXPECT_TRUE(state.event(0xE01D, false, set.bytes, value));  // right Ctrl
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(state.event(0xE01D, false, set.bytes, value));
    EXPECT_TRUE(state.event(0x36, false, set.bytes, value));    // right Shift is not in this set
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(state.event(0x36, false, set.bytes, value));
}

TEST(ShiftState, WithoutASetNothingIsAMember) {
    keyline::ShiftState state;
    std::uint32_t value = 0;
    EXPECT_TRUE(state.event(0x2A, false, nullptr, value));
    EXPECT_TRUE(state.event(0x2A, false, nullptr, value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(state.event(0x2A, true, nullptr, value));
    EXPECT_EQ(value, 1u);
}

}  // namespace
