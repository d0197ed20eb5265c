// FAULTS32.DLL, the reference error service: its settings (plain C++, no platform headers).
#include "faults32_settings.h"

#include "text.h"

namespace faults32 {
namespace {

// raise.<error code> = yes|no: the decision for one code.
std::string check_raise_code(const std::string& key, const std::string& value) {
    std::uint32_t code;
    if (!kt_service::parse_decimal(std::string_view(key).substr(6), 0x7FFFFFFF, code))
        return "is not raise.<error code>";
    return kt_service::check_flag(key, value);
}

}  // namespace

const kt_service::Schema& settings_schema() {
    using namespace kt_service;
    static const Schema schema = {{"raise", "yes", check_flag}, {"raise.*", nullptr, check_raise_code}, log_rule()};
    return schema;
}

}  // namespace faults32
