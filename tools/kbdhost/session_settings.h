// kbdhost, the demo host: the reference libraries' settings and the port's own script, read
// as each library will read them (its settings file beside its own file), before a session
// depends on them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings.h"

namespace kbdhost {

struct LibrarySettings {
    std::string library;  // the short name: "KEYLINE"
    std::string folder;   // the library's folder, with its trailing backslash: its settings file is there
    kt_service::Settings settings;
    // Each problem with the file's full path: "C:\POS\KEYLINE.INI line 3: unknown setting 'x'; ignored".
    std::vector<std::string> problems() const;
};

// The settings of library (FAULTS32, KEYLINE, KEYSYNTH or DRVCONF) in folder.
LibrarySettings read_library_settings(const std::string& library, const std::string& folder);

// The script the port plays of its own (source = script in its settings).
struct PortScript {
    bool configured = false;  // the settings choose a script, not the live keyboard
    std::string name;         // as the setting gives it
    std::string path;         // the file the port opens
    std::string problem;      // empty when it plays: "cannot be read: ...", "line 2: unknown key 'Foo'"
    std::size_t steps = 0;
};
PortScript read_port_script(const LibrarySettings& port);

}  // namespace kbdhost
