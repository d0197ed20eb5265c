// KEYLINE.DLL, the reference keyboard port: its settings (plain C++, no platform headers).
#include "keyline_settings.h"

#include "live_keys.h"

namespace keyline {
namespace {

std::string check_remap(const std::string&, const std::string& value) {
    KeyMap map = parse_key_map(value);
    return map.error.empty() ? "" : "has a bad pair: " + map.error;
}

}  // namespace

const kt_service::Schema& settings_schema() {
    using namespace kt_service;
    static const Schema schema = {
        {"source", "script", check_choice({"script", "live"})},
        {"script", "demo.keys", check_text},
        {"key_delay", "40", check_number(0, 10000)},
        {"remap", "", check_remap},
        {"consume", "on", check_flag},
        trace_rule(),
        log_rule(),
    };
    return schema;
}

std::string script_file(const kt_service::Settings& settings, const std::string& folder) {
    std::string name = settings.get("script");
    bool absolute = name.size() > 1 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
    if (absolute) return name;
    return folder.empty() ? std::string() : folder + name;  // never a script beside something else
}

}  // namespace keyline
