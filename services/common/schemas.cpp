// Reference sibling libraries: the settings each of them knows, with their defaults (plain C++, no platform headers).
#include <map>

#include "live_keys.h"
#include "param_key.h"
#include "settings.h"

namespace kt_service {
namespace {

const Rule kLog{"log", "on", check_flag};
const Rule kTrace{"trace", "off", check_choice({"off", "console", "log"})};

std::string check_remap(const std::string&, const std::string& value) {
    keyline::KeyMap map = keyline::parse_key_map(value);
    return map.error.empty() ? "" : "has a bad pair: " + map.error;
}

// DRVCONF.INI: every line is a parameter, "<driver> <device> = <value>".
std::string check_parameter(const std::string& key, const std::string& value) {
    drvconf::ParamKey k;
    std::string why;
    if (!drvconf::parse_param_key(key, k, why)) return why;
    if (value.empty()) return "needs a value";
    if (value.size() > 255)
        return "is " + std::to_string(value.size()) + " characters long, more than the 255 a parameter can hold";
    return "";
}

}  // namespace

const Schema& schema_of(const std::string& library) {
    static const std::map<std::string, Schema> schemas = {
        {"KEYLINE",
         {{"source", "script", check_choice({"script", "live"})},
          {"script", "demo.keys", check_text},
          {"key_delay", "40", check_number(0, 10000)},
          {"remap", "", check_remap},
          {"consume", "on", check_flag},
          kTrace,
          kLog}},
        {"KEYSYNTH", {{"output", "none", check_choice({"console", "none", "live"})}, kTrace, kLog}},
        {"DRVCONF", {{"*", nullptr, check_parameter}}},
        {"FAULTS32", {{"raise", "yes", check_flag}, {"raise.*", nullptr, [](const std::string& key, const std::string& v) {
                           std::string code = key.substr(6);
                           if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos)
                               return std::string("is not raise.<error code>");
                           return check_flag(key, v);
                       }},
                      kLog}},
    };
    static const Schema none;
    auto it = schemas.find(library);
    return it == schemas.end() ? none : it->second;
}

}  // namespace kt_service
