// DRVCONF.DLL, the reference driver parameters provider: the key of a parameter line (plain C++, no platform headers).
#include "param_key.h"

#include <cctype>

#include "text.h"

namespace drvconf {

bool parse_param_key(const std::string& key, ParamKey& out, std::string& why) {
    why = "expected '<driver> <device> = <value>', the device a number (decimal, or hexadecimal after 0x) or *";
    std::size_t space = key.find_last_of(" \t");
    if (space == std::string::npos) return false;
    out.driver = key.substr(0, space);
    while (!out.driver.empty() && std::isspace(static_cast<unsigned char>(out.driver.back()))) out.driver.pop_back();
    std::string device = key.substr(space + 1);
    if (out.driver.empty() || device.empty()) return false;
    out.any_device = device == "*";
    if (!out.any_device && !kt_service::parse_number(device, 0xFFFFFFFFu, out.device)) return false;
    why.clear();
    return true;
}

}  // namespace drvconf
