// DRVCONF.DLL, the reference driver parameters provider: its settings (plain C++, no platform headers).
#include "drvconf_settings.h"

#include "param_key.h"

namespace drvconf {
namespace {

// Every line is a parameter, "<driver> <device> = <value>".
std::string check_parameter(const std::string& key, const std::string& value) {
    ParamKey k;
    std::string why;
    if (!parse_param_key(key, k, why)) return why;
    if (value.empty()) return "needs a value";
    if (value.size() > 255)
        return "is " + std::to_string(value.size()) + " characters long, more than the 255 a parameter can hold";
    return "";
}

}  // namespace

const kt_service::Schema& settings_schema() {
    static const kt_service::Schema schema = {{"*", nullptr, check_parameter}};
    return schema;
}

}  // namespace drvconf
