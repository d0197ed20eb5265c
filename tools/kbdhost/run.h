// kbdhost, the demo host: run, a session opened and a script or the live keyboard typed.
#pragma once

#include <string>

#include "command_line.h"
#include "layout_command.h"

namespace kbdhost {

int cmd_run(const std::string& driver_path, const Legends& legends, const Invocation& inv);

}  // namespace kbdhost
