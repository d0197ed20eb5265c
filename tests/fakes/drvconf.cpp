// Recording driver parameters provider.
#include "fake_common.h"

FAKE_EXPORT std::uint32_t KT_STDCALL Init() {
    fake_record("DRVCONF.Init()");
    return 0;
}

// Answers the knobs' value; the upper bits of the result are garbage, only the low byte is the Boolean.
FAKE_EXPORT std::uint32_t __attribute__((stdcall)) GetParamValue(const std::uint8_t* driver_name, std::uint32_t device,
                                                                std::uint32_t third, std::int32_t* aux,
                                                                std::uint8_t* buffer, std::uint32_t capacity) {
    fake_recordf("DRVCONF.GetParamValue(%s,%X,%X,%s,%s,%X)", short_text(driver_name).c_str(), device, third, ptr(aux),
                 ptr(buffer), capacity);
    const FakeKnobs* knobs = fake_knobs();
    if (knobs->provider_answer) {
        std::size_t n = std::strlen(knobs->provider_value);
        if (n > capacity) n = capacity;
        buffer[0] = static_cast<std::uint8_t>(n);
        std::memcpy(buffer + 1, knobs->provider_value, n);
    }
    return 0xABCDEF00u | knobs->provider_answer;
}

KT_SIBLING_IMPLEMENTS(KT_DRVCONF_ENTRIES)
