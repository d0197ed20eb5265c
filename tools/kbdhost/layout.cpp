// kbdhost, the demo host: the keyboard as the driver describes it, drawn and checked (plain C++).
#include "layout.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace kbdhost {
namespace {

std::string hex_id(std::int32_t id) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", static_cast<unsigned>(id));
    return b;
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

std::string xml_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

std::string legend(std::int32_t key_id) {
    static const std::map<std::int32_t, const char*> kLegends = {
        {0x0000, "A"},   {0x0001, "B"},   {0x0002, "C"},     {0x0003, "D"},    {0x0100, "E"},  {0x0101, "F"},
        {0x0102, "G"},   {0x0103, "H"},   {0x0200, "I"},     {0x0201, "J"},    {0x0202, "K"},  {0x0203, "L"},
        {0x0300, "+"},   {0x0301, "-"},   {0x0302, "*"},     {0x0303, "/"},    {0x0400, "7"},  {0x0401, "8"},
        {0x0402, "9"},   {0x0403, "Esc"}, {0x0500, "4"},     {0x0501, "5"},    {0x0502, "6"},  {0x0503, "BkSp"},
        {0x0600, "1"},   {0x0601, "2"},   {0x0602, "3"},     {0x0603, "Enter"}, {0x0700, "0"}, {0x0701, "00"},
        {0x0703, "."},
    };
    auto it = kLegends.find(key_id);
    return it == kLegends.end() ? "?" : it->second;
}

// Each key pitch is 8 characters wide and 3 lines tall; borders are shared.
// A key shows its legend and, below it, its KeyId.
std::string draw_text(const Keyboard& kb) {
    const int cw = 8, ch = 3;
    const int W = kWidth / kPitch * cw + 1, H = kHeight / kPitch * ch + 1;
    std::vector<std::string> canvas(H, std::string(W, ' '));
    auto put = [&](int r, int c, char v) {
        if (r >= 0 && r < H && c >= 0 && c < W) canvas[r][c] = v;
    };
    for (const Key& k : kb.keys) {
        int c0 = k.x * cw / kPitch, r0 = k.y * ch / kPitch;
        int c1 = (k.x + k.width) * cw / kPitch, r1 = (k.y + k.height) * ch / kPitch;
        for (int c = c0; c <= c1; ++c) put(r0, c, '-'), put(r1, c, '-');
        for (int r = r0; r <= r1; ++r) put(r, c0, '|'), put(r, c1, '|');
        put(r0, c0, '+'), put(r0, c1, '+'), put(r1, c0, '+'), put(r1, c1, '+');
        int r = (r0 + r1) / 2;
        for (const std::string& text : {legend(k.id), hex_id(k.id)}) {
            int c = c0 + 1 + (c1 - c0 - 1 - static_cast<int>(text.size())) / 2;
            for (std::size_t i = 0; i < text.size(); ++i) put(r, c + static_cast<int>(i), text[i]);
            ++r;
        }
    }
    std::string out;
    for (const std::string& line : canvas) out += "  " + line + "\n";
    return out;
}

std::string to_svg(const Keyboard& kb) {
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-5 -5 " + num(kWidth + 10) + " " +
                      num(kHeight + 10) + "\" font-family=\"sans-serif\">\n";
    for (const Key& k : kb.keys) {
        out += "  <g id=\"key-" + hex_id(k.id) + "\">\n";
        out += "    <rect x=\"" + num(k.x + 4) + "\" y=\"" + num(k.y + 4) + "\" width=\"" + num(k.width - 8) +
               "\" height=\"" + num(k.height - 8) + "\" rx=\"12\" fill=\"#f4f4f4\" stroke=\"#333\" stroke-width=\"3\"/>\n";
        out += "    <text x=\"" + num(k.x + k.width / 2.0) + "\" y=\"" + num(k.y + k.height / 2.0 + 14) +
               "\" font-size=\"44\" text-anchor=\"middle\">" + xml_text(legend(k.id)) + "</text>\n";
        out += "    <text x=\"" + num(k.x + 16) + "\" y=\"" + num(k.y + k.height - 16) +
               "\" font-size=\"18\" fill=\"#777\">" + hex_id(k.id) + "</text>\n  </g>\n";
    }
    return out + "</svg>\n";
}

std::string to_json(const Keyboard& kb) {
    std::string out = "{\n  \"width\": " + num(kWidth) + ", \"height\": " + num(kHeight) + ", \"pitch\": " +
                      num(kPitch) + ",\n  \"zeroKey\": " + num(kb.zero_key) + ", \"doubleZeroKey\": " +
                      num(kb.double_zero_key) + ",\n  \"keys\": [\n";
    for (std::size_t i = 0; i < kb.keys.size(); ++i) {
        const Key& k = kb.keys[i];
        out += "    {\"keyId\": " + num(k.id) + ", \"row\": " + num(k.id >> 8) + ", \"column\": " + num(k.id & 0xFF) +
               ", \"x\": " + num(k.x) + ", \"y\": " + num(k.y) + ", \"width\": " + num(k.width) +
               ", \"height\": " + num(k.height) + ", \"legend\": " + json_text(legend(k.id)) + "}" +
               (i + 1 < kb.keys.size() ? ",\n" : "\n");
    }
    return out + "  ]\n}\n";
}

std::string to_kle(const Keyboard& kb) {
    // Rows by their top edge, keys in a row from left to right.
    std::map<std::int32_t, std::vector<Key>> rows;
    for (const Key& k : kb.keys) rows[k.y].push_back(k);
    std::string out = "[\n";
    double expected_y = 0;
    bool first_row = true;
    for (auto& [y, keys] : rows) {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.x < b.x; });
        out += first_row ? "  [" : ",\n  [";
        double row_y = static_cast<double>(y) / kPitch, cur_x = 0;
        bool first_key = true;
        for (const Key& k : keys) {
            double x = static_cast<double>(k.x) / kPitch, w = static_cast<double>(k.width) / kPitch,
                   h = static_cast<double>(k.height) / kPitch;
            std::string props;
            auto prop = [&](const char* name, double v) { props += (props.empty() ? "" : ",") + std::string("\"") + name + "\":" + num(v); };
            if (first_key && row_y != expected_y) prop("y", row_y - expected_y);
            if (x != cur_x) prop("x", x - cur_x);
            if (w != 1) prop("w", w);
            if (h != 1) prop("h", h);
            if (!first_key) out += ",";
            if (!props.empty()) out += "{" + props + "},";
            out += json_text(legend(k.id) + "\n" + hex_id(k.id));
            cur_x = x + w;
            first_key = false;
        }
        out += "]";
        expected_y = row_y + 1;
        first_row = false;
    }
    return out + "\n]\n";
}

std::vector<Check> check(const Keyboard& kb) {
    std::vector<Check> checks;
    std::set<std::int32_t> ids;
    std::string dupes;
    for (const Key& k : kb.keys)
        if (!ids.insert(k.id).second) dupes += " " + hex_id(k.id);
    checks.push_back({dupes.empty(), num(static_cast<double>(kb.keys.size())) + " keys, " +
                                         (dupes.empty() ? "every KeyId unique" : "KeyIds used twice:" + dupes)});
    std::string outside;
    for (const Key& k : kb.keys)
        if (k.width <= 0 || k.height <= 0 || k.x < 0 || k.y < 0 || k.x + k.width > kWidth || k.y + k.height > kHeight)
            outside += " " + hex_id(k.id);
    checks.push_back({outside.empty(), outside.empty() ? "every rectangle inside the keyboard (540 x 1080)"
                                                       : "rectangles outside the keyboard:" + outside});
    std::string overlaps;
    for (std::size_t i = 0; i < kb.keys.size(); ++i)
        for (std::size_t j = i + 1; j < kb.keys.size(); ++j) {
            const Key &a = kb.keys[i], &b = kb.keys[j];
            if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height)
                overlaps += " " + hex_id(a.id) + "/" + hex_id(b.id);
        }
    checks.push_back({overlaps.empty(), overlaps.empty() ? "no two keys overlap" : "keys overlap:" + overlaps});
    bool zeros = kb.has_double_zero && ids.count(kb.zero_key) && ids.count(kb.double_zero_key);
    checks.push_back({zeros, zeros ? "zero key " + hex_id(kb.zero_key) + " and double-zero key " +
                                         hex_id(kb.double_zero_key) + " present"
                                   : "FixedZeros: zero key " + hex_id(kb.zero_key) + ", double-zero key " +
                                         hex_id(kb.double_zero_key) + (kb.has_double_zero ? "" : " (answered False)") +
                                         ", not both among the keys"});
    return checks;
}

}  // namespace kbdhost
