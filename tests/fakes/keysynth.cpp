// Recording virtual key generator: every argument slot logged in full.
#include "fake_common.h"

// Stands in for the key generator: each call is logged with its raw arguments and has no other
// effect. Open answers with the handle set in the knobs; the other calls log whatever handle they
// get without comparing it, so a test checks the pairing from the log.
#define STD __attribute__((stdcall))

FAKE_EXPORT std::uint32_t STD Open(std::uint32_t open_param) {
    fake_recordf(FAKE_LIB ".Open(%X)", open_param);
    return fake_knobs()->generator_handle;
}

FAKE_EXPORT void STD AddKey(std::uint32_t handle, std::uint32_t scan_code, std::uint32_t key_id) {
    fake_recordf(FAKE_LIB ".AddKey(%X,%X,%X)", handle, scan_code, key_id);
}

// The byte slots are taken as full words, so stray upper bits show: 0xAB01 logs as AB01, not 01.
FAKE_EXPORT void STD SetVirtualCode(std::uint32_t handle, std::uint32_t key_id, std::uint32_t value1,
                                    std::uint32_t byte1, std::uint32_t byte2, std::uint32_t value2) {
    fake_recordf(FAKE_LIB ".SetVirtualCode(%X,%X,%X,%X,%X,%X)", handle, key_id, value1, byte1, byte2, value2);
}

FAKE_EXPORT void STD SetMode(std::uint32_t handle, std::uint32_t mode) {
    fake_recordf(FAKE_LIB ".SetMode(%X,%X)", handle, mode);
}

FAKE_EXPORT void STD KeyEvent(std::uint32_t handle, std::uint32_t code, std::uint32_t value) {
    fake_recordf(FAKE_LIB ".KeyEvent(%X,%X,%X)", handle, code, value);
}

FAKE_EXPORT void STD Close(std::uint32_t handle) { fake_recordf(FAKE_LIB ".Close(%X)", handle); }

KT_SIBLING_IMPLEMENTS(KT_KEYSYNTH_ENTRIES)
