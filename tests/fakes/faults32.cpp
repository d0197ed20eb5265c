// Recording error service: the record it fills comes from the knobs.
#include <stdexcept>

#include "common/records.h"
#include "fake_common.h"

// Stands in for the error service: each entry point logs its call, and the answers come from the
// shared knobs. Formatting an error fills one static record, which GetErrorInfoPtr then hands out
// by address, so a caller formats first and reads afterwards.
REGSTUB(FAULTS32, ProcessFormatError, on_process_format_error, 4, 16);
REGSTUB(FAULTS32, SendSysErrorInfo, on_send_sys_error_info, 0, 12);

namespace {
kt::ErrorInfoRecord g_record;
}

FAKE_EXPORT std::uint32_t __attribute__((stdcall)) GetErrorInfoSize() {
    fake_record("FAULTS32.GetErrorInfoSize()");
    return sizeof g_record;
}

// EAX code, EDX format (string value), ECX the argument array, the high index pushed.
FAKE_EXPORT std::uint32_t on_process_format_error(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
                                                  const std::uint32_t* stack) {
    std::int32_t high = static_cast<std::int32_t>(stack[0]);
    std::string args;
    const kt::FormatArgument* arg = reinterpret_cast<const kt::FormatArgument*>(ecx);
    // The index in high is inclusive, so -1 means no arguments. A string KEYLINE and an integer
    // 126 with high 1 log as [s:KEYLINE|i:126]; at most 16 are read, though the log shows high as
    // passed.
    for (std::int32_t i = 0; arg && i <= high && i < 16; ++i) {
        const kt::FormatArgument& a = arg[i];
        if (i) args += "|";
        if (a.tag == kt::FormatArgument::kString) args += "s:" + string_value(reinterpret_cast<const char*>(a.value));
        else if (a.tag == kt::FormatArgument::kInteger) args += "i:" + std::to_string(std::int32_t(a.value));
        else args += "tag" + std::to_string(a.tag);
    }
    fake_recordf("FAULTS32.ProcessFormatError(%d,%s,[%s],%d)", static_cast<std::int32_t>(eax),
                 string_value(reinterpret_cast<const char*>(edx)).c_str(), args.c_str(), high);
    const FakeKnobs* knobs = fake_knobs();
    std::size_t n = std::strlen(knobs->error_message);
    // The length byte holds at most 255, and the copy uses that clipped length: 300 characters
    // store 255. Bytes past a shorter message keep their former contents.
    g_record.message[0] = static_cast<std::uint8_t>(n > 255 ? 255 : n);
    std::memcpy(g_record.message + 1, knobs->error_message, g_record.message[0]);
    g_record.flags = knobs->error_flags;
    g_record.error_code = knobs->error_code;
    return 0;
}

FAKE_EXPORT void* KT_REGCALL GetErrorInfoPtr() {
    fake_record("FAULTS32.GetErrorInfoPtr()");
    return &g_record;
}

FAKE_EXPORT std::uint32_t on_send_sys_error_info(std::uint32_t eax, std::uint32_t edx, std::uint32_t ecx,
                                                 const std::uint32_t*) {
    fake_recordf("FAULTS32.SendSysErrorInfo(%X,%s,%s)", eax, ptr(reinterpret_cast<void*>(edx)),
                 short_text(reinterpret_cast<const void*>(ecx)).c_str());
    FakeKnobs* knobs = fake_knobs();
    knobs->report_context = eax;
    knobs->report_raise_address = edx;
    // Context and raise address are stored first, so the hook can read them. The throw knob is
    // read after the hook, which may therefore still change it.
    if (knobs->report_hook) knobs->report_hook();
    if (fake_knobs()->error_throw_on_report) throw std::runtime_error("service failed");
    return 0;
}

// For tests: the record's Flags as they stand now.
FAKE_EXPORT std::uint8_t FakeRecordFlags() { return g_record.flags; }
