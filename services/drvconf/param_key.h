// DRVCONF.DLL, the reference driver parameters provider: the key of a parameter line (plain C++, no platform headers).
#pragma once

#include <cstdint>
#include <string>

namespace drvconf {

// "<driver file name> <device>": the device a number (decimal, or hexadecimal after 0x: the one
// number rule, kt_service::parse_number) or '*' for any device.
struct ParamKey {
    std::string driver;
    bool any_device = false;
    std::uint32_t device = 0;
};

// False, with the reason in why, for a key not of that form.
bool parse_param_key(const std::string& key, ParamKey& out, std::string& why);

}  // namespace drvconf
