// kbdhost, the demo host: the keyboard as the driver describes it, drawn and checked (plain C++).
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kbdhost {

// Turns one Keyboard into a text drawing, an SVG picture, two JSON forms and a list of checks, and
// reads legends back from a layout file. Legends pass through one chain before they are drawn:
// chars decodes the UTF-8, drawn replaces control characters and joins combining marks, and the
// fitting functions then cut between whole characters. The text drawing measures in columns and
// the SVG in estimated em widths, so each has its own fitting. parse_legends works alone and hands
// over its results after the whole file has passed.
std::string hex_id(std::int32_t id) {
    char b[16];
    // Four digits at least, more where needed: 258 gives 0x0102, and -1 gives 0xFFFFFFFF, which
    // still fits the buffer.
    std::snprintf(b, sizeof b, "0x%04X", static_cast<unsigned>(id));
    return b;
}

namespace {

using Json = nlohmann::json;

// A JSON value as text; invalid UTF-8 (a driver name in another code page) becomes U+FFFD.
std::string json_text(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

// A number in key pitches as JSON: whole ones without a fraction, others in the fewest digits that read back exactly.
std::string json_number(double v) {
    // The bound keeps the value well inside long long, where the cast is defined, and in the range
    // where a double holds whole numbers exactly. 2.0 is written as 2, 1.5 as 1.5.
    if (std::floor(v) == v && std::fabs(v) < 1e15) return Json(static_cast<long long>(v)).dump();
    return Json(v).dump();
}

// %g keeps six significant digits and drops trailing zeros: 4.0 gives 4, 12.3456789 gives 12.3457.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// One character of a UTF-8 text: its code point and its bytes. Malformed bytes are U+FFFD.
struct Char {
    std::uint32_t cp;
    std::string bytes;
};

// Decodes the text one character at a time. A malformed sequence uses up one byte, not its
// announced length, so decoding picks up again at the next good byte: E2 82 41 gives U+FFFD twice
// and then A.
std::vector<Char> chars(const std::string& s) {
    std::vector<Char> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length; a stray continuation byte matches none of them
        // and gets 0. For C3 A9, C3 >> 5 is 6, so n is 2 and cp starts as 3; A9 then adds 0x29,
        // which makes 3 * 64 + 41 = 0xE9.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // A sequence that runs past the end of the text fails here, before its missing bytes are
        // read.
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            cp = cp << 6 | (t & 0x3F);
        }
        // The smallest code point that needs n bytes. It catches overlong forms: C0 80 decodes to
        // 0, below 0x80, and is refused. The test of ok comes first below, so the table is not
        // consulted for a length of 0.
        static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back({0xFFFD, "\xEF\xBF\xBD"});
            ++i;
            continue;
        }
        out.push_back({cp, s.substr(i, n)});
        i += n;
    }
    return out;
}

bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// A control character shown as its picture (TAB as U+2409), so a drawing keeps its shape and XML stays valid.
Char visible(const Char& c) {
    if (!is_control(c.cp)) return c;
    // Controls below 0x20 have their pictures in order from U+2400 and DEL has U+2421; those from
    // 0x80 to 0x9F have none and become U+FFFD.
    const std::uint32_t cp = c.cp < 0x20 ? 0x2400 + c.cp : c.cp == 0x7F ? 0x2421 : 0xFFFD;
    // Three bytes are enough because the results lie between U+0800 and U+FFFF. TAB becomes
    // U+2409, the bytes E2 90 89.
    std::string b = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                     static_cast<char>(0x80 | (cp & 0x3F))};
    return {cp, b};
}

// The columns a character takes in a fixed-width grid: none for combining marks and joiners, two
// for wide East Asian characters and emoji, otherwise one. Fitting, centring and drawing share
// this measure; if one of them counted differently, legends would run into the frames.
int char_width(std::uint32_t cp) {
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
        (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
        cp == 0x200B || cp == 0x200C || cp == 0x200D || (cp >= 0xE0100 && cp <= 0xE01EF))
        return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
        (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x1FA70 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

// The text's characters as they are drawn: controls as pictures, each combining mark joined to the
// character before it, so nothing is cut between them.
std::vector<Char> drawn(const std::string& s) {
    std::vector<Char> out;
    for (const Char& raw : chars(s)) {
        Char c = visible(raw);
        // The joined entry keeps the base character's code point, so its width stays the base's. A
        // mark at the very start has no base and stands as an entry of its own.
        if (char_width(c.cp) == 0 && !out.empty()) out.back().bytes += c.bytes;
        else out.push_back(c);
    }
    return out;
}

int width_of(const std::vector<Char>& cs) {
    int w = 0;
    for (const Char& c : cs) w += char_width(c.cp);
    return w;
}

// The text cut to at most max columns, whole characters only, with an ellipsis where it was cut.
std::vector<Char> fit_columns(std::vector<Char> cs, int max) {
    if (width_of(cs) <= max) return cs;
    std::vector<Char> out;
    int w = 0;
    for (const Char& c : cs) {
        // One column is held back for the ellipsis: eight letters in 7 columns keep six and the
        // ellipsis. A wide character that would cross the limit is left out whole, so the result
        // can be narrower than max.
        if (w + char_width(c.cp) > max - 1) break;
        out.push_back(c);
        w += char_width(c.cp);
    }
    if (max >= 1) out.push_back({0x2026, "\xE2\x80\xA6"});
    return out;
}

std::string xml_text(const std::string& s) {
    std::string out;
    for (const Char& c : drawn(s)) {
        if (c.bytes == "<") out += "&lt;";
        else if (c.bytes == ">") out += "&gt;";
        else if (c.bytes == "&") out += "&amp;";
        else if (c.bytes == "\"") out += "&quot;";
        else out += c.bytes;
    }
    return out;
}

}  // namespace

int display_width(const std::string& text) { return width_of(drawn(text)); }

// The right edge of the farthest key, counted from 0 and not from the leftmost key, so an empty
// margin on the left is included. Without keys it is 0.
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

// A key without a legend shows its KeyId instead; draw_text compares against that to avoid
// printing the KeyId twice. An empty legend is kept as it is.
std::string legend(const Keyboard& kb, std::int32_t key_id) {
    auto it = kb.legends.find(key_id);
    return it == kb.legends.end() ? hex_id(key_id) : it->second;
}

namespace {

// A character grid: each cell holds one drawn character, or continues the wide one to its left.
class Canvas {
public:
    Canvas(int rows, int columns) : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows) * columns, " ") {}
    void put(int r, int c, const std::string& bytes, int width = 1) {
        // What would fall outside the grid is dropped, a wide character whole even if its first
        // cell would fit.
        if (r < 0 || r >= rows_ || c < 0 || c + width > columns_) return;
        // The cells are cleared before the write, so that half of an older wide character cannot
        // stay behind. A letter put on the second cell of a wide one at columns 4 and 5 first
        // blanks both.
        for (int i = 0; i < width; ++i) clear(r, c + i);
        cell(r, c) = bytes;
        for (int i = 1; i < width; ++i) cell(r, c + i) = kContinued;
    }
    std::string line(int r) const {
        std::string out;
        // Continued cells add nothing, since the wide character to their left already fills their
        // columns on the screen.
        for (int c = 0; c < columns_; ++c)
            if (cells_[static_cast<std::size_t>(r) * columns_ + c] != kContinued) out += cells_[static_cast<std::size_t>(r) * columns_ + c];
        return out;
    }

private:
    static constexpr const char* kContinued = "";
    std::string& cell(int r, int c) { return cells_[static_cast<std::size_t>(r) * columns_ + c]; }
    // Overwriting part of a wide character blanks the rest of it.
    void clear(int r, int c) {
        if (cell(r, c) == kContinued) {
            // Goes left over the continued cells as far as the character's first cell, blanks that
            // too and stops there.
            for (int k = c - 1; k >= 0; --k) {
                bool head = cell(r, k) != kContinued;
                cell(r, k) = " ";
                if (head) break;
            }
        }
        for (int k = c + 1; k < columns_ && cell(r, k) == kContinued; ++k) cell(r, k) = " ";
        cell(r, c) = " ";
    }
    int rows_, columns_;
    std::vector<std::string> cells_;
};

struct Cells {
    long long c0, r0, c1, r1;  // the frame's corners, in characters
};

// Both edges are scaled by the same rounding, so keys that touch get the same border column: with
// pitch 100 and 8 columns, a key from 100 to 200 spans columns 8 to 16 and its right neighbour
// starts at 16. The products are taken in long long because they can exceed 32 bits.
Cells cells_of(const Key& k, int cw, int ch, std::int32_t pitch) {
    return {static_cast<long long>(k.x) * cw / pitch, static_cast<long long>(k.y) * ch / pitch,
            (static_cast<long long>(k.x) + k.width) * cw / pitch, (static_cast<long long>(k.y) + k.height) * ch / pitch};
}

}  // namespace

// Each key pitch is 8 characters wide (more where a legend needs it, up to 24) and 3 lines tall;
// borders are shared. A key shows its legend and, below it, its KeyId (once, without legends),
// each centred by its display width and shortened with an ellipsis where it still does not fit.
std::string draw_text(const Keyboard& kb) {
    const int ch = 3;
    // A pitch of zero or less would break the divisions below, so the default stands in for it.
    const std::int32_t pitch = kb.pitch > 0 ? kb.pitch : kPitch;
    int cw = 8;
    // Tries widths until each legend fits between its key's borders. A key one pitch wide has cw -
    // 1 columns inside, so a legend of 10 columns leads to a width of 11. At 24 the loop ends
    // whether they fit or not, and longer legends are shortened later.
    for (; cw < 24; ++cw) {
        bool fits = true;
        for (const Key& k : kb.keys) {
            Cells c = cells_of(k, cw, ch, pitch);
            if (display_width(legend(kb, k.id)) > c.c1 - c.c0 - 1) fits = false;
        }
        if (fits) break;
    }
    // Rounded up, plus one for the closing border: a keyboard 250 wide at pitch 100 and 8 columns
    // gives 20 + 1, and its last border stands in column 20, the last one of the grid.
    const long long W = (static_cast<long long>(kb.width()) * cw + pitch - 1) / pitch + 1,
                    H = (static_cast<long long>(kb.height()) * ch + pitch - 1) / pitch + 1;
    // Tested before the sizes are narrowed to int and before the grid, with a string for each
    // cell, is allocated.
    if (W * H > 4000000)
        return "  (no text drawing: the keyboard would take " + num(static_cast<double>(W)) + " x " +
               num(static_cast<double>(H)) + " characters)\n";
    Canvas canvas(static_cast<int>(H), static_cast<int>(W));
    for (const Key& k : kb.keys) {
        const Cells f = cells_of(k, cw, ch, pitch);
        const int c0 = static_cast<int>(f.c0), r0 = static_cast<int>(f.r0), c1 = static_cast<int>(f.c1),
                  r1 = static_cast<int>(f.r1);
        for (int c = c0; c <= c1; ++c) canvas.put(r0, c, "-"), canvas.put(r1, c, "-");
        for (int r = r0; r <= r1; ++r) canvas.put(r, c0, "|"), canvas.put(r, c1, "|");
        // The corners come after both kinds of edge, because each edge loop runs through them.
        canvas.put(r0, c0, "+"), canvas.put(r0, c1, "+"), canvas.put(r1, c0, "+"), canvas.put(r1, c1, "+");
        std::vector<std::string> texts = {legend(kb, k.id)};
        if (texts[0] != hex_id(k.id)) texts.push_back(hex_id(k.id));
        const int inner = c1 - c0 - 1;
        // The first text goes on the middle row, the KeyId on the next: a key from row 0 to row 3
        // has them on rows 1 and 2.
        int r = (r0 + r1) / 2;
        for (const std::string& text : texts) {
            if (r <= r0 || r >= r1 || inner < 1) break;  // only inside the frame
            std::vector<Char> cs = fit_columns(drawn(text), inner);
            // The spare columns are halved and rounded down: ESC in 7 columns leaves 4, so it
            // starts 2 columns in from the border.
            int c = c0 + 1 + (inner - width_of(cs)) / 2;
            for (const Char& x : cs) {
                canvas.put(r, c, x.bytes, char_width(x.cp));
                c += char_width(x.cp);
            }
            ++r;
        }
    }
    std::string out;
    for (int r = 0; r < H; ++r) out += "  " + canvas.line(r) + "\n";
    return out;
}

namespace {

// A sans-serif glyph's advance in em, taken on the wide side so a fitted legend stays inside its key.
double advance(std::uint32_t cp) {
    if (char_width(cp) == 2 || cp > 0xFFFF) return 1.25;
    if (cp == ' ') return 0.35;
    if (cp == 'm' || cp == 'w' || cp == 'M' || cp == 'W' || cp == '@' || cp == '%') return 1.0;
    if (cp >= 'A' && cp <= 'Z') return 0.8;
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) return 0.66;
    if (cp < 0x80) return 0.6;
    return 0.85;
}

double em_width(const std::vector<Char>& cs) {
    double w = 0;
    for (const Char& c : cs) w += advance(c.cp);
    return w;
}

std::string utf8_of(const std::vector<Char>& cs) {
    std::string s;
    for (const Char& c : cs) s += c.bytes;
    return s;
}

// The outcome of a fitting: the lines from top to bottom, and the one type size, in drawing units,
// that they share.
struct FittedLegend {
    std::vector<std::string> lines;
    double size;
};

// The legend's type size and lines inside a box: as large as 44 units, one line if that leaves it at
// least 22, else two lines split at the space nearest the middle when that is larger, and where even
// the smallest size does not hold it, shortened with an ellipsis.
FittedLegend fit_legend(const std::string& text, double box_w, double box_h) {
    const double kLargest = 44, kSmallest = 10, kLine = 1.2;
    std::vector<Char> cs = drawn(text);
    auto size_for = [&](double em, int lines) {
        // The smallest of three limits: the largest type, the box's width and its height. A text
        // of 3 em in a box of 72 by 48 gets min(44, 24, 40) = 24. An empty text has no width to
        // limit it.
        return std::min({kLargest, em > 0 ? box_w / em : kLargest, box_h / (kLine * lines)});
    };
    FittedLegend best{{utf8_of(cs)}, size_for(em_width(cs), 1)};
    if (best.size < 22) {
        // cs.size() stands for "no space found". The comparison is strict, so of two spaces
        // equally near the middle the earlier one is kept.
        std::size_t split = cs.size();
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i].cp == ' ' && (split == cs.size() || std::abs(static_cast<double>(i) - cs.size() / 2.0) <
                                                              std::abs(static_cast<double>(split) - cs.size() / 2.0)))
                split = i;
        if (split < cs.size()) {
            std::vector<Char> a(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(split)),
                b(cs.begin() + static_cast<std::ptrdiff_t>(split) + 1, cs.end());
            // The wider half sets the size. A text of 6 em in a box of 72 by 48 gets 12 on one
            // line; split into two halves of 3 em it gets min(44, 24, 20) = 20, so the split is
            // taken. The space at the split belongs to neither half.
            double two = size_for(std::max(em_width(a), em_width(b)), 2);
            if (two > best.size) best = {{utf8_of(a), utf8_of(b)}, two};
        }
    }
    if (best.size < kSmallest) {
        // The size goes up to the smallest readable one, or to what a box less than 12 high
        // allows. Shortening then works on the whole text in a single line, even if two lines had
        // been chosen above; in a very narrow box nothing but the ellipsis is left.
        best.size = std::min(kSmallest, box_h / kLine);
        while (!cs.empty() && (em_width(cs) + advance(0x2026)) * best.size > box_w) cs.pop_back();
        cs.push_back({0x2026, "\xE2\x80\xA6"});
        best.lines = {utf8_of(cs)};
    }
    return best;
}

// The texts of a key that has more than one at the editor's positions, or none.
std::vector<std::pair<std::size_t, std::string>> placed_legends(const Keyboard& kb, std::int32_t key_id) {
    std::vector<std::pair<std::size_t, std::string>> placed;
    auto it = kb.editor_legends.find(key_id);
    if (it == kb.editor_legends.end()) return placed;
    for (std::size_t p = 0; p < it->second.size(); ++p)
        if (!it->second[p].empty()) placed.emplace_back(p, it->second[p]);
    // With fewer than two texts the answer is empty, which tells to_svg to draw the key's ordinary
    // legend. The index kept with a text is its editor position, so empty entries are skipped
    // without moving the others.
    if (placed.size() < 2) placed.clear();
    return placed;
}

// Where an editor position sits in the legend box: its column (0 left, 1 centre, 2 right) and its row
// (0 top, 1 centre, 2 bottom, 3 the front face).
int position_column(std::size_t p) {
    // p is not checked here and must be below kEditorLegends; parse_legends refuses a longer list.
    static const int columns[kEditorLegends] = {0, 0, 2, 2, 0, 2, 0, 2, 1, 1, 1, 1};
    return columns[p];
}
int position_row(std::size_t p) {
    // Read together with the columns above: position 0 is top left, 3 bottom right, 9 the centre
    // and 4 the left of the front face. No two positions share a cell, so placed texts do not fall
    // on the same spot.
    static const int rows[kEditorLegends] = {0, 2, 0, 2, 3, 3, 1, 1, 0, 1, 2, 3};
    return rows[p];
}

}  // namespace

std::string to_svg(const Keyboard& kb) {
    const double kInset = 4, kMargin = 10, kIdLabel = 24;  // the frame's inset, the legend's margin, the KeyId's line
    // Coordinates are the driver's own units. The view reaches 5 units beyond the keys on every
    // side.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-5 -5 " + num(kb.width() + 10) + " " +
                      num(kb.height() + 10) + "\" font-family=\"sans-serif\">\n";
    for (const Key& k : kb.keys) {
        out += "  <g id=\"key-" + hex_id(k.id) + "\">\n";
        out += "    <rect x=\"" + num(k.x + kInset) + "\" y=\"" + num(k.y + kInset) + "\" width=\"" +
               num(k.width - 2 * kInset) + "\" height=\"" + num(k.height - 2 * kInset) +
               "\" rx=\"12\" fill=\"#f4f4f4\" stroke=\"#333\" stroke-width=\"3\"/>\n";
        // What is left for legends after 14 units on each side and the KeyId's strip at the
        // bottom: a key of 100 by 100 leaves a box of 72 by 48.
        const double box_w = k.width - 2 * (kInset + kMargin), box_h = k.height - 2 * (kInset + kMargin) - kIdLabel;
        const double left = k.x + kInset + kMargin, box_top = k.y + kInset + kMargin;
        // A fitted legend's lines from top down; a baseline sits 0.93 em below its line's top.
        auto write_lines = [&out](const FittedLegend& f, double x, double top, const char* anchor) {
            for (std::size_t i = 0; i < f.lines.size(); ++i)
                out += "    <text x=\"" + num(x) + "\" y=\"" + num(top + (i * 1.2 + 0.93) * f.size) + "\" font-size=\"" +
                       num(f.size) + "\" text-anchor=\"" + anchor + "\">" + xml_text(f.lines[i]) + "</text>\n";
        };
        const std::vector<std::pair<std::size_t, std::string>> placed = placed_legends(kb, k.id);
        if (placed.empty()) {
            // The one legend as large as fits, centred in the box above the KeyId.
            FittedLegend f = fit_legend(legend(kb, k.id), box_w, box_h);
            // Half of the unused height goes above the text: one line of size 24 takes 28.8 of the
            // 48 units, so it starts 9.6 below the box's top.
            write_lines(f, k.x + k.width / 2.0, box_top + (box_h - f.lines.size() * 1.2 * f.size) / 2, "middle");
        } else {
            // Every text at its editor position: a grid of three columns and three rows (four with a front
            // legend); a text alone in its row may take the row's whole width, a left and a right one half each.
            bool front = false;
            unsigned columns_of_row[4] = {0, 0, 0, 0};  // bit c: column c of that row holds a text
            // A first pass over the key's texts, because a text's cell depends on which other
            // columns of its row are in use and on whether there is a front row.
            for (const auto& t : placed) {
                front = front || position_row(t.first) == 3;
                columns_of_row[position_row(t.first)] |= 1u << position_column(t.first);
            }
            const double row_h = box_h / (front ? 4 : 3);
            for (const auto& t : placed) {
                const int column = position_column(t.first), row = position_row(t.first);
                const unsigned used = columns_of_row[row];
                // used & (used - 1) is 0 when a single bit is set. 0b101 is left and right without
                // a centre; a centre text with a neighbour, such as 0b011, means thirds, 24 units
                // each in a box of 72.
                const double cell_w = (used & (used - 1)) == 0 ? box_w : used == 0b101 ? box_w / 2 : box_w / 3;
                FittedLegend f = fit_legend(t.second, cell_w, row_h);
                // The x position and the anchor go together: left texts start at the box's left
                // edge, right ones end at its right edge and centre ones spread both ways, so a
                // fitted text stays within the box.
                write_lines(f, column == 0 ? left : column == 1 ? left + box_w / 2 : left + box_w,
                            box_top + row * row_h + (row_h - f.lines.size() * 1.2 * f.size) / 2,
                            column == 0 ? "start" : column == 1 ? "middle" : "end");
            }
        }
        // The KeyId's baseline lies in the strip that kIdLabel kept out of the legend box.
        out += "    <text x=\"" + num(k.x + 16) + "\" y=\"" + num(k.y + k.height - 16) +
               "\" font-size=\"18\" fill=\"#777\">" + hex_id(k.id) + "</text>\n  </g>\n";
    }
    return out + "</svg>\n";
}

std::string to_json(const Keyboard& kb) {
    std::string out = "{\n  \"driver\": " + json_text(kb.driver) + ",\n  \"width\": " + num(kb.width()) + ", \"height\": " +
                      num(kb.height()) + ", \"pitch\": " +
                      num(kb.pitch) + ",\n  \"zeroKey\": " + num(kb.zero_key) + ", \"doubleZeroKey\": " +
                      num(kb.double_zero_key) + ",\n  \"keys\": [\n";
    for (std::size_t i = 0; i < kb.keys.size(); ++i) {
        const Key& k = kb.keys[i];
        // A KeyId holds its row above the low eight bits and its column in them: 0x0102 is row 1,
        // column 2. parse_legends puts the two together the same way.
        out += "    {\"keyId\": " + num(k.id) + ", \"row\": " + num(k.id >> 8) + ", \"column\": " + num(k.id & 0xFF) +
               ", \"x\": " + num(k.x) + ", \"y\": " + num(k.y) + ", \"width\": " + num(k.width) +
               ", \"height\": " + num(k.height) + ", \"legend\": " + json_text(legend(kb, k.id)) + "}" +
               (i + 1 < kb.keys.size() ? ",\n" : "\n");
    }
    return out + "  ]\n}\n";
}

std::string to_kle(const Keyboard& kb) {
    // Rows by their top edge, keys in a row from left to right.
    const double pitch = kb.pitch > 0 ? kb.pitch : kPitch;
    // The map keeps the rows in order from top to bottom, which the relative y values need. Just
    // keys with exactly the same top edge share a row; a key one unit lower starts another.
    std::map<std::int32_t, std::vector<Key>> rows;
    for (const Key& k : kb.keys) rows[k.y].push_back(k);
    std::string out = "[\n";
    double expected_y = 0;
    bool first_row = true;
    for (auto& [y, keys] : rows) {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.x < b.x; });
        out += first_row ? "  [" : ",\n  [";
        double row_y = y / pitch, cur_x = 0;
        bool first_key = true;
        for (const Key& k : keys) {
            double x = k.x / pitch, w = k.width / pitch, h = k.height / pitch;
            std::string props;
            auto prop = [&](const char* name, double v) {
                props += (props.empty() ? "" : ",") + json_text(name) + ":" + json_number(v);
            };
            // Positions are written as differences from where the next key is expected: one pitch
            // below the last row, and right after the last key. With rows at 0 and 1.5 pitches the
            // second row's first key gets a y of 0.5; a row less than one pitch below the last
            // gets a negative y.
            if (first_key && row_y != expected_y) prop("y", row_y - expected_y);
            // A gap is written just where the key does not follow directly: after a key from 0 to
            // 1, one at 1.5 gets an x of 0.5. Width and height are left out when they are 1.
            if (x != cur_x) prop("x", x - cur_x);
            if (w != 1) prop("w", w);
            if (h != 1) prop("h", h);
            if (!first_key) out += ",";
            if (!props.empty()) out += "{" + props + "},";
            // One label of two lines, the legend and then the KeyId; json_text escapes the line
            // break between them.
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

// Adds one result for each question whether it passed or not, so the caller can print the good
// ones as well and decides itself what a failure means.
std::vector<Check> check(const Keyboard& kb) {
    std::vector<Check> checks;
    std::set<std::int32_t> ids;
    std::string dupes;
    // insert reports false for an id that is already there. An id used three times is therefore
    // listed twice.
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
            // Two rectangles overlap when they do so in both directions. The comparisons are
            // strict, so keys that just touch do not count: 0 to 100 and 100 to 200 fail at 100 <
            // 100.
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
        // -1 stands for no key; without a double-zero key both ids must have it.
        bool none = kb.zero_key == -1 && kb.double_zero_key == -1;
        checks.push_back({none, none ? "no double-zero key: FixedZeros answers False, the zero key gets no fixed code"
                                     : "FixedZeros answers False but names zero key " + hex_id(kb.zero_key) +
                                           " and double-zero key " + hex_id(kb.double_zero_key)});
    }
    return checks;
}

namespace {

// Thrown from inside the parser's callback. It does not derive from the JSON library's exceptions,
// so the two catch clauses below can tell a refused structure from a syntax error.
class Refused : public std::exception {
public:
    explicit Refused(std::string why) : why_(std::move(why)) {}
    const char* what() const noexcept override { return why_.c_str(); }

private:
    std::string why_;
};

bool whole_number(const Json& v, std::int64_t low, std::int64_t high, std::int64_t& out) {
    // The parser stores numbers without a minus sign as unsigned. Those are compared while still
    // unsigned, because a value above the signed range would turn negative in the cast and might
    // pass the lower bound; high must therefore not be negative. A number with a fraction or an
    // exponent, even 1.0, is refused.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) return false;
        out = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
    } else {
        return false;
    }
    return out >= low && out <= high;
}

}  // namespace

// Checks the file from the outside in and stops at the first fault. The results are gathered in
// locals and handed over at the very end, so on failure error is set and the caller's legends,
// driver, pitch and editor legends keep their values.
bool parse_legends(const std::string& content, std::map<std::int32_t, std::string>& legends, std::string& driver,
                   std::string& error, std::int32_t* pitch,
                   std::map<std::int32_t, std::vector<std::string>>* editor_legends) {
    std::string text = content;
    if (text.size() > kMaxLayoutBytes) {
        error = "larger than " + std::to_string(kMaxLayoutBytes) + " bytes, the limit for a layout file: refused";
        return false;
    }
    // Tested before the search for NUL bytes, which UTF-16 text usually contains, so that the
    // message can tell the user how to save the file.
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        error = "UTF-16 text; save the layout file as UTF-8";
        return false;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        error = "a NUL byte at byte " + std::to_string(nul + 1) + ": not a text file";
        return false;
    }
    // Nesting is bounded and a field given twice is refused while the text is read.
    const int kDeepest = 64;
    // One set of field names for each object still open, the innermost last. The same name in two
    // different keys is fine; {"row":1,"row":2} is refused, where the parser by itself would
    // accept it and keep one value.
    std::vector<std::set<std::string>> fields;
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (depth > kDeepest) throw Refused("nested more deeply than " + std::to_string(kDeepest) + " levels");
        if (event == E::object_start) fields.emplace_back();
        else if (event == E::object_end && !fields.empty()) fields.pop_back();
        else if (event == E::key && !fields.empty() && !fields.back().insert(parsed.get<std::string>()).second)
            throw Refused("field \"" + parsed.get<std::string>() + "\" given twice");
        return true;
    };
    Json doc;
    try {
        doc = Json::parse(text, watch);
    } catch (const Json::exception& e) {  // a syntax error, or a number out of range
        std::string what = e.what();
        if (what.compare(0, 1, "[") == 0 && what.find("] ") != std::string::npos) what.erase(0, what.find("] ") + 2);
        const std::string marker = "parse error at ";
        if (what.compare(0, marker.size(), marker) == 0) what.erase(0, marker.size());
        error = "not JSON: " + utf8_of(drawn(what));  // the bytes it quotes may be anything
        return false;
    } catch (const Refused& e) {
        error = std::string("not a layout file: ") + e.what();
        return false;
    }
    // From here on no exception is caught, so a field's presence and type are tested before it is
    // read; reading a value as the wrong type would throw out of this function.
    const Json* format = doc.is_object() && doc.contains("format") ? &doc["format"] : nullptr;
    if (!format || !format->is_string() || format->get<std::string>() != "kt-layout" || !doc.contains("keys") ||
        !doc["keys"].is_array()) {
        error = "not a layout file (no \"format\": \"kt-layout\" with a list of keys)";
        return false;
    }
    if (!doc.contains("driver") || !doc["driver"].is_string()) {
        error = "not a layout file: its \"driver\" is not a text";
        return false;
    }
    // A file without a pitch gets the default.
    std::int64_t units = kPitch;
    if (doc.contains("pitch") && !whole_number(doc["pitch"], 1, 65535, units)) {
        error = "its \"pitch\" is not a whole number from 1 to 65535";
        return false;
    }
    std::map<std::int32_t, std::string> found;
    std::map<std::int32_t, std::vector<std::string>> by_position;
    const Json& keys = doc["keys"];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        std::int64_t row = 0, column = 0;
        const std::string name = "key " + std::to_string(i + 1);
        if (!key.is_object() || !key.contains("row") || !key.contains("column") || !key.contains("legend")) {
            error = name + " lacks a row, a column or a legend";
            return false;
        }
        // The limits make the largest KeyId 8388607 * 256 + 255 = 2147483647, exactly the top of
        // the 32-bit signed range, so the sum below cannot overflow.
        if (!whole_number(key["row"], 0, 8388607, row) || !whole_number(key["column"], 0, 255, column)) {
            error = name + ": its row is not a whole number from 0 to 8388607 or its column one from 0 to 255";
            return false;
        }
        if (!key["legend"].is_string()) {
            error = name + ": its legend is not a text";
            return false;
        }
        const std::int32_t id = static_cast<std::int32_t>(row * 256 + column);
        if (!found.emplace(id, key["legend"].get<std::string>()).second) {
            error = name + ": KeyId " + hex_id(id) + " is already another key's";
            return false;
        }
        if (key.contains("legends")) {
            const Json& texts = key["legends"];
            // At most kEditorLegends texts, which is what the position tables rely on. A shorter
            // list is accepted.
            bool all_texts = texts.is_array() && texts.size() <= kEditorLegends;
            for (std::size_t p = 0; all_texts && p < texts.size(); ++p) all_texts = texts[p].is_string();
            if (!all_texts) {
                error = name + ": its legends are not a list of at most " + std::to_string(kEditorLegends) + " texts";
                return false;
            }
            // A text's index in the list is its position on the key, so empty texts are kept as
            // well; leaving them out would move the ones behind them.
            std::vector<std::string>& kept = by_position[id];
            for (const Json& t : texts) kept.push_back(t.get<std::string>());
        }
    }
    legends = std::move(found);
    if (editor_legends) *editor_legends = std::move(by_position);
    driver = doc["driver"].get<std::string>();
    if (pitch) *pitch = static_cast<std::int32_t>(units);
    return true;
}

}  // namespace kbdhost
