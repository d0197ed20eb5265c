// kbdhost, the demo host: the reference libraries' settings and the port's own script.
#include "session_settings.h"

#include "keyline_settings.h"
#include "schemas.h"
#include "script.h"
#include "text_file.h"

namespace kbdhost {

// The folder already ends in a backslash, so it is joined directly to a text that begins with the
// file name, which gives the full path.
std::vector<std::string> LibrarySettings::problems() const {
    std::vector<std::string> lines;
    for (const kt_service::Problem& p : settings.problems) lines.push_back(folder + p.text());
    return lines;
}

LibrarySettings read_library_settings(const std::string& library, const std::string& folder) {
    LibrarySettings s{library, folder, {}};
    const std::string file = library + ".INI";
    s.settings = kt_service::read_settings_file(folder + file, file, kt_service::schema_of(library));  // UTF-8 paths
    return s;
}

// Each early return leaves the later fields at their defaults. Any source other than "script"
// gives configured = false with an empty name and path, and an unreadable file gives a path and a
// problem with steps still 0. After parsing, problem takes the parser's error as it is, so an
// empty one means the script plays.
PortScript read_port_script(const LibrarySettings& port) {
    PortScript script;
    script.configured = kt_service::same_text(port.settings.get("source"), "script");
    if (!script.configured) return script;
    script.name = port.settings.get("script");
    script.path = keyline::script_file(port.settings, port.folder);
    kt_service::TextFile file = kt_service::read_text_file(script.path);
    if (file.status != kt_service::TextFile::kRead) {
        script.problem = "cannot be read: " + file.reason;
        return script;
    }
    keyline::Script parsed = keyline::parse_script(file.text);
    script.problem = parsed.error;
    script.steps = parsed.steps.size();
    return script;
}

}  // namespace kbdhost
