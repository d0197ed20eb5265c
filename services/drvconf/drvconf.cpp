// DRVCONF.DLL, the reference driver parameters provider: answers from DRVCONF.INI beside it.
//
// DRVCONF.INI holds one parameter a line, "<driver file name> <device> = <value>":
//   k_tolmar.dll * = KEYLINE.DLL      any device
//   k_tolmar.dll 2 = OTHERPORT.DLL    device 2 (decimal or 0x hex); wins over '*'
// Driver names compare without regard to case. A file with a line that does
// not have this form answers False to every request and logs the line.
#include <windows.h>

#include <cstring>
#include <string>

#include "common/abi.h"
#include "common/sibling_interfaces.h"
#include "param_key.h"
#include "drvconf_settings.h"
#include "service.h"

namespace {

kt_service::Library g_lib("DRVCONF", drvconf::settings_schema);

// Whether the file is usable: present, and every line of the form above. What
// is wrong has been logged by the reader; this adds what it means.
bool check(const kt_service::Settings& settings) {
    if (!settings.problems.empty()) {
        g_lib.log("DRVCONF.INI cannot be used; answering no parameter");
        return false;
    }
    if (!settings.found) {
        g_lib.log("no DRVCONF.INI beside the library; answering no parameter");
        return false;
    }
    return true;
}

// The value for a driver and device, or false.
bool lookup(const std::string& driver, std::uint32_t device, std::string& value) {
    kt_service::Settings settings = g_lib.read_settings();
    if (!check(settings)) return false;
    bool found = false, exact = false;
    for (const kt_service::Setting& s : settings.entries) {
        drvconf::ParamKey key;
        std::string why;
        drvconf::parse_param_key(s.key, key, why);
        if (!kt_service::same_text(key.driver, driver)) continue;
        if (!key.any_device && key.device == device) {
            value = s.value, found = exact = true;
        } else if (key.any_device && !exact) {
            value = s.value, found = true;
        }
    }
    return found;
}

}  // namespace

extern "C" {

// GetParamValue(driver name, device, index, aux, buffer, capacity), stdcall.
// On True the value stands in buffer as a ShortText of at most capacity (and
// 255) characters; a value that does not fit is an answer of False. The
// index (-1 from the driver) and the integer at aux are neither read nor
// written.
std::uint32_t KT_STDCALL GetParamValue(const std::uint8_t* driver_name, std::uint32_t device, std::int32_t,
                                       std::int32_t*, std::uint8_t* buffer, std::uint32_t capacity) {
    if (!driver_name || !buffer) return 0;
    std::string driver(reinterpret_cast<const char*>(driver_name + 1), driver_name[0]);
    std::string value;
    if (!lookup(driver, device, value)) return 0;
    std::uint32_t room = capacity < 255 ? capacity : 255;
    if (value.size() > room) {
        g_lib.log(kt_service::strf("value for %s is %u characters, more than the %u asked for", driver.c_str(),
                                   static_cast<unsigned>(value.size()), room));
        return 0;
    }
    buffer[0] = static_cast<std::uint8_t>(value.size());
    std::memcpy(buffer + 1, value.data(), value.size());
    return 1;
}

// Init(): checks DRVCONF.INI and logs what is wrong with it; True when it is usable.
std::uint32_t KT_STDCALL Init() {
    return check(g_lib.read_settings()) ? 1 : 0;
}

}  // extern "C"

KT_SIBLING_IMPLEMENTS(KT_DRVCONF_ENTRIES)
KT_SIBLING_IMPLEMENTS(KT_DRVCONF_CONTROLS)

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_lib.attach(module);
    return TRUE;
}
