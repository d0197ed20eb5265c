// kbdhost, the demo host: the keyboard as the driver describes it, drawn and checked (plain C++).
#include "layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace kbdhost {

std::string hex_id(std::int32_t id) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", static_cast<unsigned>(id));
    return b;
}

namespace {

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

std::int32_t Keyboard::width() const {
    std::int32_t w = 0;
    for (const Key& k : keys) w = std::max(w, k.x + k.width);
    return w;
}

std::int32_t Keyboard::height() const {
    std::int32_t h = 0;
    for (const Key& k : keys) h = std::max(h, k.y + k.height);
    return h;
}

std::string legend(const Keyboard& kb, std::int32_t key_id) {
    auto it = kb.legends.find(key_id);
    return it == kb.legends.end() ? hex_id(key_id) : it->second;
}

// Each key pitch is 8 characters wide and 3 lines tall; borders are shared.
// A key shows its legend and, below it, its KeyId (once, without legends).
std::string draw_text(const Keyboard& kb) {
    const int cw = 8, ch = 3;
    const int W = (kb.width() * cw + kPitch - 1) / kPitch + 1, H = (kb.height() * ch + kPitch - 1) / kPitch + 1;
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
        std::vector<std::string> texts = {legend(kb, k.id)};
        if (texts[0] != hex_id(k.id)) texts.push_back(hex_id(k.id));
        for (const std::string& text : texts) {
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
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-5 -5 " + num(kb.width() + 10) + " " +
                      num(kb.height() + 10) + "\" font-family=\"sans-serif\">\n";
    for (const Key& k : kb.keys) {
        out += "  <g id=\"key-" + hex_id(k.id) + "\">\n";
        out += "    <rect x=\"" + num(k.x + 4) + "\" y=\"" + num(k.y + 4) + "\" width=\"" + num(k.width - 8) +
               "\" height=\"" + num(k.height - 8) + "\" rx=\"12\" fill=\"#f4f4f4\" stroke=\"#333\" stroke-width=\"3\"/>\n";
        out += "    <text x=\"" + num(k.x + k.width / 2.0) + "\" y=\"" + num(k.y + k.height / 2.0 + 14) +
               "\" font-size=\"44\" text-anchor=\"middle\">" + xml_text(legend(kb, k.id)) + "</text>\n";
        out += "    <text x=\"" + num(k.x + 16) + "\" y=\"" + num(k.y + k.height - 16) +
               "\" font-size=\"18\" fill=\"#777\">" + hex_id(k.id) + "</text>\n  </g>\n";
    }
    return out + "</svg>\n";
}

std::string to_json(const Keyboard& kb) {
    std::string out = "{\n  \"driver\": " + json_text(kb.driver) + ",\n  \"width\": " + num(kb.width()) + ", \"height\": " +
                      num(kb.height()) + ", \"pitch\": " +
                      num(kPitch) + ",\n  \"zeroKey\": " + num(kb.zero_key) + ", \"doubleZeroKey\": " +
                      num(kb.double_zero_key) + ",\n  \"keys\": [\n";
    for (std::size_t i = 0; i < kb.keys.size(); ++i) {
        const Key& k = kb.keys[i];
        out += "    {\"keyId\": " + num(k.id) + ", \"row\": " + num(k.id >> 8) + ", \"column\": " + num(k.id & 0xFF) +
               ", \"x\": " + num(k.x) + ", \"y\": " + num(k.y) + ", \"width\": " + num(k.width) +
               ", \"height\": " + num(k.height) + ", \"legend\": " + json_text(legend(kb, k.id)) + "}" +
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
            out += json_text(legend(kb, k.id) + "\n" + hex_id(k.id));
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
        if (k.width <= 0 || k.height <= 0 || k.x < 0 || k.y < 0) outside += " " + hex_id(k.id);
    checks.push_back({outside.empty(), outside.empty() ? "every rectangle has a size and lies inside the keys' "
                                                         "bounding box from (0, 0), " + num(kb.width()) + " x " +
                                                         num(kb.height())
                                                       : "rectangles without a size or left of or above (0, 0):" +
                                                             outside});
    std::string overlaps;
    for (std::size_t i = 0; i < kb.keys.size(); ++i)
        for (std::size_t j = i + 1; j < kb.keys.size(); ++j) {
            const Key &a = kb.keys[i], &b = kb.keys[j];
            if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height)
                overlaps += " " + hex_id(a.id) + "/" + hex_id(b.id);
        }
    checks.push_back({overlaps.empty(), overlaps.empty() ? "no two keys overlap" : "keys overlap:" + overlaps});
    if (kb.has_double_zero) {
        bool zeros = ids.count(kb.zero_key) && ids.count(kb.double_zero_key);
        checks.push_back({zeros, zeros ? "zero key " + hex_id(kb.zero_key) + " and double-zero key " +
                                             hex_id(kb.double_zero_key) + " present"
                                       : "FixedZeros: zero key " + hex_id(kb.zero_key) + ", double-zero key " +
                                             hex_id(kb.double_zero_key) + ", not both among the keys"});
    } else {
        bool none = kb.zero_key == -1 && kb.double_zero_key == -1;
        checks.push_back({none, none ? "no double-zero key: FixedZeros answers False, the zero key gets no fixed code"
                                     : "FixedZeros answers False but names zero key " + hex_id(kb.zero_key) +
                                           " and double-zero key " + hex_id(kb.double_zero_key)});
    }
    return checks;
}

namespace {

// Just enough JSON for a layout file: objects, arrays, texts, numbers, true, false, null.
struct Json {
    enum Type { kNull, kBool, kNumber, kText, kArray, kObject } type = kNull;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> fields;
    const Json* field(const std::string& name) const {
        for (const auto& f : fields)
            if (f.first == name) return &f.second;
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    bool read(Json& out, std::string& error) {
        if (!value(out, 0) || (space(), pos_ != s_.size())) {
            error = (error_.empty() ? "unexpected text" : error_) + " at character " + std::to_string(pos_ + 1);
            return false;
        }
        return true;
    }

private:
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    bool eat(char c) {
        space();
        if (pos_ < s_.size() && s_[pos_] == c) return ++pos_, true;
        return false;
    }
    bool fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    bool text(std::string& out) {
        if (!eat('"')) return fail("a text expected");
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) break;
            char e = s_[pos_++];
            const char* simple = "\"\"\\\\//b\bf\fn\nr\rt\t";
            const char* hit = nullptr;
            for (const char* p = simple; *p; p += 2)
                if (*p == e) hit = p;
            if (hit) {
                out += hit[1];
            } else if (e == 'u' && pos_ + 4 <= s_.size()) {
                unsigned cp = static_cast<unsigned>(std::strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16));
                pos_ += 4;
                if (cp < 0x80) out += static_cast<char>(cp);
                else if (cp < 0x800) out += static_cast<char>(0xC0 | cp >> 6), out += static_cast<char>(0x80 | (cp & 0x3F));
                else out += static_cast<char>(0xE0 | cp >> 12), out += static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                     out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                return fail("a bad escape in a text");
            }
        }
        return eat('"') || fail("a text without its closing quote");
    }
    bool value(Json& out, int depth) {
        if (depth > 64) return fail("nesting too deep");
        space();
        if (pos_ >= s_.size()) return fail("the file ends early");
        char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            out.type = Json::kObject;
            if (eat('}')) return true;
            do {
                std::pair<std::string, Json> f;
                if (!text(f.first) || !eat(':') || !value(f.second, depth + 1)) return fail("a bad object");
                out.fields.push_back(std::move(f));
            } while (eat(','));
            return eat('}') || fail("an object without its closing brace");
        }
        if (c == '[') {
            ++pos_;
            out.type = Json::kArray;
            if (eat(']')) return true;
            do {
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1)) return false;
            } while (eat(','));
            return eat(']') || fail("a list without its closing bracket");
        }
        if (c == '"') return out.type = Json::kText, text(out.text);
        for (const char* word : {"true", "false", "null"})
            if (s_.compare(pos_, std::strlen(word), word) == 0) {
                pos_ += std::strlen(word);
                out.type = word[0] == 'n' ? Json::kNull : Json::kBool;
                out.number = word[0] == 't';
                return true;
            }
        const char* start = s_.c_str() + pos_;
        char* end = nullptr;
        out.number = std::strtod(start, &end);
        if (end == start) return fail("a value expected");
        out.type = Json::kNumber;
        pos_ += static_cast<std::size_t>(end - start);
        return true;
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

bool read_legends(const std::string& path, std::map<std::int32_t, std::string>& legends, std::string& driver,
                  std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the file";
        return false;
    }
    std::stringstream content;
    content << in.rdbuf();
    Json doc;
    if (!JsonReader(content.str()).read(doc, error)) {
        error = "not JSON: " + error;
        return false;
    }
    const Json* format = doc.field("format");
    const Json* keys = doc.field("keys");
    if (!format || format->text != "kt-layout" || !keys || keys->type != Json::kArray) {
        error = "not a layout file (no \"format\": \"kt-layout\" with a list of keys)";
        return false;
    }
    if (const Json* d = doc.field("driver")) driver = d->text;
    legends.clear();
    for (std::size_t i = 0; i < keys->items.size(); ++i) {
        const Json& key = keys->items[i];
        const Json *row = key.field("row"), *column = key.field("column"), *text = key.field("legend");
        if (!row || !column || !text || row->type != Json::kNumber || column->type != Json::kNumber ||
            text->type != Json::kText) {
            error = "key " + std::to_string(i + 1) + " lacks a row, a column or a legend";
            return false;
        }
        legends[static_cast<std::int32_t>(row->number) * 256 + static_cast<std::int32_t>(column->number)] = text->text;
    }
    return true;
}

}  // namespace kbdhost
