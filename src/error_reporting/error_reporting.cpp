// Error reporting.
#include "error_reporting/error_reporting.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "common/platform.h"
#include "k_tolmar_errors.h"

namespace kt::error_reporting {
namespace {

std::uint32_t g_report_context = 0;  // the context of the report under way; 0 = none
int g_context_link_count = 2;

// The context handed to the service with a report. This runtime unwinds with
// DWARF tables and keeps no raise record on the stack, so the context is taken
// from the thread's exception-registration chain: the head at fs:[0] is the
// first load, and each further load follows a record's link, ContextLinkCount
// loads in all. The chain's end (0 or -1) stops the walk.
std::uint32_t find_context() {
    std::uint32_t value;
    asm volatile("movl %%fs:0, %0" : "=r"(value));
    for (int loads = 1; loads < g_context_link_count; ++loads) {
        if (value == 0 || value == 0xFFFFFFFFu) break;
        value = *reinterpret_cast<const std::uint32_t*>(value);
    }
    return value;
}

std::string unqualified(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// "Exception", "ProcessErrorException": the class name without namespaces.
std::string class_name_of_current_exception() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? unqualified(type->name()) : std::string();
}

}  // namespace

void report_current_exception() noexcept {
    if (g_report_context != 0) return;
    std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
        g_report_context = find_context();
        std::string text = class_name_of_current_exception() + ":";
        const void* raise_address = nullptr;
        try {
            std::rethrow_exception(current);
        } catch (const ktolmar::Exception& e) {
            text += e.message();
            raise_address = e.RaiseAddress;
        } catch (const std::exception& e) {
            text += e.what();
        } catch (...) {
        }
        ShortText report(text);
        SendSysErrorInfo(g_report_context, raise_address, report.data());
    } catch (...) {
        // Whatever the report step or the service throws ends here.
    }
}

void raise_formatted_error(std::int32_t code, const ShortText& format, const FormatArgument* arguments,
                           std::int32_t high_index) {
    void* raise_address = __builtin_return_address(0);
    if (code >= 100) report_current_exception();
    g_report_context = 0;

    ktolmar::StringValue format_value(format.view().data(), format.size());
    ProcessFormatError(code, format_value.data(), arguments, high_index);
    ErrorInfoRecord* record = GetErrorInfoPtr();
    if (record == nullptr || !(record->flags & kRaiseRequest)) return;

    record->flags &= static_cast<std::uint8_t>(~kRaiseRequest);
    std::string_view message = ShortText::view_of(record->message);
    ktolmar::ProcessErrorException error(record->error_code, ktolmar::StringValue(message.data(), message.size()));
    error.RaiseAddress = raise_address;
    throw error;
}

void initialize() {
    g_report_context = 0;
    GetErrorInfoSize();
    g_context_link_count = (platform().get_version() & 0xFFFF) == 0x0005 ? 3 : 2;
}

int context_link_count() { return g_context_link_count; }
std::uint32_t report_context() { return g_report_context; }

}  // namespace kt::error_reporting
