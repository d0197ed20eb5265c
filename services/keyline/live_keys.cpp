// KEYLINE.DLL, the reference keyboard port: the live source's key translation.
#include "live_keys.h"

#include "script.h"
#include "text.h"

namespace keyline {

std::uint16_t live_code(std::uint32_t scan, bool extended, std::uint32_t virtual_key) {
    scan &= 0xFF;
    if (scan == 0) return 0;
    if (virtual_key == 0x90) extended = false;  // VK_NUMLOCK
    return static_cast<std::uint16_t>(extended ? 0xE000 | scan : scan);
}

KeyMap parse_key_map(std::string_view text) {
    KeyMap map;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
        std::string_view pair = text.substr(start, i - start);
        if (pair.empty()) continue;
        std::size_t colon = pair.find(':');
        std::uint16_t from = colon == std::string_view::npos ? 0 : key_code(pair.substr(0, colon));
        std::uint16_t to = colon == std::string_view::npos ? 0 : key_code(pair.substr(colon + 1));
        if (!from || !to) {
            map.to.clear();
            map.error = kt_service::quoted(pair) + " is not FROM:TO with two scan codes or key names";
            return map;
        }
        map.to[from] = to;
    }
    return map;
}

bool ShiftState::event(std::uint16_t code, bool released, const std::uint8_t* set, std::uint32_t& value) {
    std::uint8_t low = static_cast<std::uint8_t>(code);
    bool member = set && (set[low / 8] & (1u << (low % 8)));
    value = (released ? 1u : 0u) | (member ? 2u : 0u);
    if (!member) return true;
    if (released) {
        held_.erase(code);
        return true;
    }
    return held_.insert(code).second;
}

}  // namespace keyline
