// Core tests: a child that reports the system version it sees, the ContextLinkCount it gets and the record a report names.
#include <cstdio>

#include "crash_exit.h"
#include "error_reporting/error_reporting.h"
#include "fakectl.h"
#include "k_tolmar_errors.h"
#include "../probes.h"

// Prints "version=VVVV links=N record=R": the low word of GetVersion, the
// ContextLinkCount that the unit's load step set from it, and which of three
// registration records at the chain's head the report's context names.
int main() {
    kt_exit_nonzero_on_crash();
    kt::error_reporting::initialize();
    kt_test::SehChain chain;
    try {
        throw ktolmar::Exception(ktolmar::StringValue("probe", 5));
    } catch (const ktolmar::Exception&) {
        kt::error_reporting::raise_formatted_error(100, kt::ShortText("probe"), nullptr, -1);
    }
    std::printf("version=%04X links=%d record=%d\n", static_cast<unsigned>(GetVersion() & 0xFFFF),
                kt::error_reporting::context_link_count(), chain.index_of(fake_knobs()->report_context));
    return 0;
}
