// kbdhost, the demo host: the keyboard a loaded driver describes, and the layout command.
#include "layout_command.h"

#include <cstdint>

#include "crash_report.h"
#include "exit_codes.h"
#include "output.h"
#include "text_file.h"

namespace kbdhost {
namespace {

// describe passes its Keyboard's address as user_data; each call appends one key, so keys keeps
// the order of the calls, repeated ids included.
void KTOLMAR_API collect_key(int32_t user_data, KTOLMAR_KEYID id, int32_t x, int32_t y, int32_t w, int32_t h) {
    reinterpret_cast<Keyboard*>(static_cast<std::uintptr_t>(user_data))->keys.push_back({id, x, y, w, h});
}

}  // namespace

bool read_legends(const std::string& path, Legends& legends) {
    legends.path = path;
    // No path counts as success and leaves the other fields at their defaults; describe tests path
    // again to skip the legends.
    if (path.empty()) return true;
    // Read by the services' one file reader: a UTF-8 path of any length, through the wide-character calls,
    // never more than the layout limit; a larger file is refused by its size.
    const kt_service::TextFile file = kt_service::read_text_file(path, kMaxLayoutBytes);
    std::string problem;
    // A failed read and a failed parse each leave their reason in problem and share the message
    // below.
    if (file.status != kt_service::TextFile::kRead) {
        problem = "cannot read the file: " + file.reason;
    } else if (parse_legends(file.text, legends.by_key, legends.driver, problem, &legends.pitch, &legends.editor_legends)) {
        return true;
    }
    err(format("--legends %s: %s", path.c_str(), problem.c_str()));
    return false;
}

Keyboard describe(const Driver& d, const Legends& legends) {
    Keyboard kb;
    kb.driver = d.name();
    // Lives until describe returns, so it spans both driver calls.
    CallUnderWay call("the driver's GetKeys and FixedZeros");
    d.calls.GetKeys(collect_key, static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(&kb)));
    // Both zero keys stay -1 unless the driver writes them; a nonzero result means there is a
    // double zero.
    kb.has_double_zero = d.calls.FixedZeros(&kb.zero_key, &kb.double_zero_key) != 0;
    if (!legends.path.empty()) {
        kb.legends = legends.by_key;
        kb.editor_legends = legends.editor_legends;
        kb.pitch = legends.pitch;
        // Case is ignored, so "ABC.DLL" matches "abc.dll". A mismatch only warns: the legends are
        // already copied and stay in use.
        if (_stricmp(legends.driver.c_str(), kb.driver.c_str()) != 0)
            err(format("warning: the legends of %s are for %s, the loaded driver is %s", legends.path.c_str(),
                       legends.driver.c_str(), kb.driver.c_str()));
    }
    return kb;
}

int cmd_layout(const std::string& driver_path, const Legends& legends, const std::string& format_name, bool heading) {
    Driver d;
    if (!d.load(driver_path)) {
        err("cannot use the driver: " + d.problem);
        return kNoDriver;
    }
    Keyboard kb = describe(d, legends);
    // Goes to stdout ahead of the drawing, so with json the output as a whole is no longer plain
    // JSON.
    if (heading) out(format("The keyboard (%s, %u keys)", kb.driver.c_str(), static_cast<unsigned>(kb.keys.size())));
    std::string text;
    // Names are matched exactly and anything else falls through to to_kle, so "SVG" gives the
    // editor's format, not an error.
    if (format_name == "text") text = draw_text(kb);
    else if (format_name == "svg") text = to_svg(kb);
    else if (format_name == "json") text = to_json(kb);
    else text = to_kle(kb);
    write_text(Stream::out, text);
    return kOk;
}

}  // namespace kbdhost
