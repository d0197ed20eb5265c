// Recording keyboard port: keeps the key-event routine and the shift-key set it is given.
#include "common/records.h"
#include "fake_common.h"

REGSTUB(KEYLINE, SetupShiftKeys, on_setup_shift_keys, 0, 4);

FAKE_EXPORT void __attribute__((stdcall)) SetupKeyEvent(std::uint32_t routine) {
    fake_recordf(FAKE_LIB ".SetupKeyEvent(%s)", ptr(reinterpret_cast<void*>(routine)));
    fake_knobs()->key_event_routine = routine;
}

// The set's address alone, in EAX; its 32 bytes logged as hex.
FAKE_EXPORT std::uint32_t on_setup_shift_keys(std::uint32_t eax, std::uint32_t, std::uint32_t, const std::uint32_t*) {
    std::string bytes;
    const kt::ShiftKeySet* set = reinterpret_cast<const kt::ShiftKeySet*>(eax);
    char hex[3];
    for (int i = 0; set && i < 32; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", set->bits[i]);
        bytes += hex;
    }
    fake_recordf(FAKE_LIB ".SetupShiftKeys(%s)", set ? bytes.c_str() : "<null>");
    fake_knobs()->shift_key_set = eax;
    return 0;
}

FAKE_EXPORT void ResetKeyEvent() {
    fake_record(FAKE_LIB ".ResetKeyEvent()");
    fake_knobs()->key_event_routine = 0;
}

FAKE_EXPORT std::uint32_t KT_STDCALL AddInputDevice() {
    fake_record(FAKE_LIB ".AddInputDevice()");
    return 0;
}
FAKE_EXPORT std::uint32_t KT_STDCALL DelInputDevice() {
    fake_record(FAKE_LIB ".DelInputDevice()");
    return 0;
}
