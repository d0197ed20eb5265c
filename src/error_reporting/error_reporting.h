// Error reporting: the one road by which an error reaches the error service and may come back as an exception.
#pragma once

#include <cstdint>

#include "common/short_text.h"
#include "error_reporting/error_service.h"
#include "k_tolmar_string.h"

namespace kt::error_reporting {

// Hands the error to the service; returns when the service does not ask for
// an exception, otherwise raises ktolmar::ProcessErrorException with the code
// and message of the service's record. When no handler up the stack would
// catch that exception, it is freed unseen and the call returns as if no
// raise had been asked for. A code of 100 or more raised while a
// handler runs on this thread first reports the exception being handled.
[[gnu::noinline]] void raise_formatted_error(std::int32_t code, const ShortText& format,
                                             const FormatArgument* arguments, std::int32_t high_index);

// Reports the exception being handled on this thread, unless a report is
// under way; nothing escapes it.
void report_current_exception() noexcept;

void initialize();  // GetErrorInfoSize once; ContextLinkCount from the system version

int context_link_count();
std::uint32_t report_context();

}  // namespace kt::error_reporting
