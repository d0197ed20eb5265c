// KEYSYNTH.DLL, the reference virtual key generator: its settings (plain C++, no platform headers).
#include "keysynth_settings.h"

namespace keysynth {

const kt_service::Schema& settings_schema() {
    using namespace kt_service;
    static const Schema schema = {{"output", "none", check_choice({"console", "none", "live"})}, trace_rule(),
                                  log_rule()};
    return schema;
}

}  // namespace keysynth
