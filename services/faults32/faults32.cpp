// FAULTS32.DLL, the reference error service: formats errors, fills its record, keeps a log.
//
// Settings (FAULTS32.INI beside the library):
//   raise = yes        whether the caller is asked to raise an exception (default yes)
//   raise.3601 = no    the same for one error code; wins over "raise"
//   log = off          no FAULTS32.LOG
#include <windows.h>

#include <cstring>

#include "common/abi.h"
#include "common/records.h"
#include "common/sibling_interfaces.h"
#include "formatter.h"
#include "faults32_settings.h"
#include "service.h"
#include "text.h"

namespace {

kt_service::Library g_lib("FAULTS32", faults32::settings_schema);

// The record of the error processed last on the calling thread: the shared
// record, then what this service keeps beyond it.
struct ServiceRecord : kt::ErrorInfoRecord {
    std::uint32_t count;  // errors processed on this thread
};
static_assert(sizeof(ServiceRecord) == sizeof(kt::ErrorInfoRecord) + 4, "the count follows the shared record");

constexpr std::uint8_t kProcessed = 1;  // byte 256, this service's own: a processed error

thread_local ServiceRecord t_record;

// "raise.<code>" names its code as a number: raise.03601 is the decision for 3601. The last line for the code wins.
bool raise_for(std::int32_t code) {
    kt_service::Settings settings = g_lib.read_settings();
    bool raise = settings.flag("raise", true);
    for (const kt_service::Setting& s : settings.entries) {
        std::uint32_t n;
        if (s.key.size() > 6 && kt_service::same_text(s.key.substr(0, 6), "raise.") &&
            kt_service::parse_decimal(std::string_view(s.key).substr(6), 0x7FFFFFFF, n) &&
            n == static_cast<std::uint32_t>(code))
            kt_service::parse_flag(s.value, raise);
    }
    return raise;
}

// A string value's text, read up to its NUL; the empty string is null.
std::string text_of(const char* chars) { return chars ? std::string(chars, strnlen(chars, 255)) : std::string(); }

}  // namespace

extern "C" {

std::uint32_t KT_STDCALL GetErrorInfoSize() { return sizeof(ServiceRecord); }

// ProcessFormatError(code, format, arguments, high index): EAX, EDX, ECX and
// one stacked word. Formats the message, fills the record and logs the error.
void KT_REGCALL ProcessFormatError(std::int32_t code, const char* format, const faults32::FormatArgument* arguments,
                                   std::int32_t high_index) {
    std::string message = faults32::format_message(text_of(format), arguments, high_index);
    ServiceRecord& r = t_record;
    std::memset(r.message, 0, sizeof r.message);
    r.message[0] = static_cast<std::uint8_t>(message.size());
    std::memcpy(r.message + 1, message.data(), message.size());
    r.service256 = kProcessed;
    r.flags = raise_for(code) ? kt::kRaiseRequest : 0;
    r.error_code = code;
    ++r.count;
    g_lib.log(kt_service::strf("error %d: %s%s", code, message.c_str(), r.flags ? " (raised)" : ""));
}

kt::ErrorInfoRecord* KT_REGCALL GetErrorInfoPtr() { return &t_record; }

// SendSysErrorInfo(context, raise address, report text): EAX, EDX, ECX. Logs the report.
void KT_REGCALL SendSysErrorInfo(std::uint32_t context, const void* address, const std::uint8_t* text) {
    std::string report = text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
    g_lib.log(kt_service::strf("report: %s (at %p, context %08X)", report.c_str(), address, context));
}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_FAULTS32_ENTRIES)
KT_SIBLING_IMPLEMENTS(KT_FAULTS32_CONTROLS)

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_lib.attach(module);
    return TRUE;
}
