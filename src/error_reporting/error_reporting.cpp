// Error reporting.
#include "error_reporting/error_reporting.h"

#include <cxxabi.h>
#include <unwind.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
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

// The per-thread exception globals and the header that precedes every
// exception object, as the C++ ABI lays them out.
struct ExceptionGlobals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};
struct ExceptionHeader {
    const std::type_info* exception_type;
    void (*exception_destructor)(void*);
    void (*unexpected_handler)();
    void (*terminate_handler)();
    ExceptionHeader* next_exception;
    int handler_count;
    int handler_switch_value;
    const char* action_record;
    const char* language_specific_data;
    void* catch_temp;
    void* adjusted_ptr;
    _Unwind_Exception unwind_header;  // ends right before the object
};
static_assert(offsetof(ExceptionHeader, unwind_header) + sizeof(_Unwind_Exception) == sizeof(ExceptionHeader),
              "the unwinder's header ends the exception header");

// Raises error the way the runtime's throw does, except that it returns when
// no handler up the stack will catch it: the throw would end the process
// there, and a host that cannot catch this runtime's exceptions (a C host, or
// a handler above a frame without unwind information) would die of an error
// it was never going to see. The unwinder's search phase tells which: it
// returns only when it found no handler, before anything was unwound.
//
// Throwing and catching the object here first gives a runtime-made exception
// with one reference held by an exception_ptr. That reference becomes the
// raised exception's own, released when the host's handler ends; when nothing
// will catch it, releasing it destroys and frees the object.
void raise_if_caught(const ktolmar::ProcessErrorException& error) {
    void* object = nullptr;
    std::exception_ptr held;
    try {
        throw error;
    } catch (ktolmar::ProcessErrorException& thrown) {
        object = &thrown;
        held = std::current_exception();
    }
    alignas(std::exception_ptr) unsigned char slot[sizeof(std::exception_ptr)];
    auto* in_flight = new (slot) std::exception_ptr(std::move(held));

    ExceptionHeader* header = static_cast<ExceptionHeader*>(object) - 1;
    header->handler_count = 0;  // the handler's end above leaves its count in place
    auto* globals = reinterpret_cast<ExceptionGlobals*>(abi::__cxa_get_globals());
    ++globals->uncaught_exceptions;
    _Unwind_RaiseException(&header->unwind_header);  // returns only when no handler was found
    --globals->uncaught_exceptions;
    in_flight->~exception_ptr();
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
    ktolmar::StringValue text(message.data(), message.size());
    ktolmar::ProcessErrorException error(record->error_code, text);
    error.RaiseAddress = raise_address;
    raise_if_caught(error);
    // Nothing up the stack catches it: the service has the error, the caller
    // carries on as when no raise is asked for.
}

void initialize() {
    g_report_context = 0;
    GetErrorInfoSize();
    g_context_link_count = (platform().get_version() & 0xFFFF) == 0x0005 ? 3 : 2;
}

int context_link_count() { return g_context_link_count; }
std::uint32_t report_context() { return g_report_context; }

}  // namespace kt::error_reporting
