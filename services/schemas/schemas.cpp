// Reference sibling libraries: every library's settings by its short name, for hosts that check a folder.
#include "schemas.h"

#include "drvconf_settings.h"
#include "faults32_settings.h"
#include "keyline_settings.h"
#include "keysynth_settings.h"

namespace kt_service {

const Schema& schema_of(const std::string& library) {
    if (library == "KEYLINE") return keyline::settings_schema();
    if (library == "KEYSYNTH") return keysynth::settings_schema();
    if (library == "DRVCONF") return drvconf::settings_schema();
    if (library == "FAULTS32") return faults32::settings_schema();
    static const Schema none;
    return none;
}

}  // namespace kt_service
