// kbdhost, the demo host: doctor, a folder checked as the driver would find it.
#pragma once

#include <cstdint>
#include <string>

#include "layout_command.h"

namespace kbdhost {

// The driver at driver_path and the siblings the driver would find, for device.
int cmd_doctor(const std::string& driver_path, const Legends& legends, std::uint32_t device);

// The folder doctor checks, full and with its trailing backslash; kBadFile with
// the reason on stderr when it is no folder.
int doctor_folder(const std::string& given, std::string& folder);

}  // namespace kbdhost
