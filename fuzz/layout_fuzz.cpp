// kbdhost's layout reader on any text: it takes a layout file or gives a reason, never crashes, and the
// legends it takes (and any bytes as a legend) come out of every drawing whole, the JSON ones valid.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "layout.h"

namespace {

void draw_all(const kbdhost::Keyboard& kb) {
    kbdhost::draw_text(kb);
    kbdhost::to_svg(kb);
    if (!nlohmann::json::accept(kbdhost::to_json(kb)) || !nlohmann::json::accept(kbdhost::to_kle(kb))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kbdhost::Keyboard kb;
    std::string error;
    if (kbdhost::parse_legends(text, kb.legends, kb.driver, error, &kb.pitch, &kb.editor_legends)) {
        int i = 0;
        for (const auto& entry : kb.legends) {
            if (i == 8) break;
            kb.keys.push_back({entry.first, (i % 4) * kb.pitch, (i / 4) * kb.pitch, kb.pitch, kb.pitch});
            ++i;
        }
        draw_all(kb);
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    // The same bytes as one key's legend, valid UTF-8 or not, on a key half a pitch wide.
    kbdhost::Keyboard raw;
    raw.keys.push_back({0x0101, 0, 0, 67, 135});
    raw.legends[0x0101] = text.substr(0, 256);
    draw_all(raw);
    return 0;
}
