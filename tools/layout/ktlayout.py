#!/usr/bin/env python3
"""Keyboard layout files: validation, the driver's key table, and import from the layout editor.

  ktlayout.py check LAYOUT...                   validate; every problem on stderr, exit 1 if any
  ktlayout.py header LAYOUT OUT.h               validate, then write the driver's constexpr key table
  ktlayout.py expect OUT.h LAYOUT...            the tests' view of each model (KeyIds, scan codes, rectangles)
  ktlayout.py name LAYOUT                       the driver file name the layout asks for
  ktlayout.py kle KLE.json --driver NAME.dll [--scan-codes TABLE.json] [--outline W H] [-o OUT.json]
                                                a layout file from the layout editor's JSON

The schema is documented in models/README.md. Nothing here runs inside the driver: the build turns
each layout file into a table of constants compiled into that model's DLL.
"""

import json
import os
import re
import sys

FORMAT = "kt-layout"
VERSION = 1
PITCH = 135  # layout units per key pitch

DRIVER_NAME = re.compile(r"^[A-Za-z0-9_]{1,60}\.dll$", re.IGNORECASE)
TOP_FIELDS = {"format", "version", "driver", "description", "outline", "keys"}
KEY_FIELDS = {"row", "column", "scanCode", "legend"}
PLACEMENT_FIELDS = ("offsetX", "offsetY", "width", "height")  # the placement rule's descriptors
RECT_FIELDS = ("x", "y", "width", "height")                  # an absolute rectangle
INT32 = (-(2 ** 31), 2 ** 31 - 1)
MAX_ROW = (2 ** 31 - 1 - 255) // 256  # the largest row whose KeyIds still fit a signed 32-bit integer


class LayoutError(Exception):
    """Problems found in one file; each is one line naming the file and, where it applies, the key."""

    def __init__(self, problems):
        super().__init__("\n".join(problems))
        self.problems = problems


def _no_duplicate_fields(pairs):
    seen = {}
    for name, value in pairs:
        if name in seen:
            raise ValueError('field "%s" given twice' % name)
        seen[name] = value
    return seen


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=_no_duplicate_fields)
    except OSError as e:
        raise LayoutError(["%s: cannot read: %s" % (path, e.strerror)])
    except json.JSONDecodeError as e:
        raise LayoutError(["%s: not valid JSON: %s" % (path, e)])
    except ValueError as e:  # a field given twice
        raise LayoutError(["%s: %s" % (path, e)])


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def key_id(row, column):
    return row * 256 + column


class Key:
    def __init__(self, index, row, column, scan_code, legend, descriptor, rect):
        self.index = index  # 1-based position in table order
        self.row, self.column, self.scan_code, self.legend = row, column, scan_code, legend
        self.descriptor = descriptor  # (offsetX, offsetY, width, height) as the driver's table holds it
        self.rect = rect              # (x, y, width, height) as GetKeys reports it

    @property
    def key_id(self):
        return key_id(self.row, self.column)


class Layout:
    def __init__(self, path, driver, description, outline, keys):
        self.path, self.driver, self.description, self.outline, self.keys = path, driver, description, outline, keys

    def zero_keys(self):
        """What FixedZeros answers: (has double zero, zero KeyId, double-zero KeyId), first matches in table order."""
        double = next((k.key_id for k in self.keys if k.scan_code == 0x5252), None)
        if double is None:
            return False, -1, -1
        zero = next((k.key_id for k in self.keys if k.scan_code == 0x52), -1)
        return True, zero, double


def place(prev_row, prev_rect, descriptor, row):
    """The driver's placement rule for one key, relative to the key before it in table order."""
    ox, oy, w, h = descriptor
    px, py, pw, ph = prev_rect
    if row == prev_row:
        x, y = ox + px + pw, oy + py
    else:  # a new row starts at the left edge, below the key that came last
        x, y = ox, oy + py + ph
    return (x, y, pw if w <= 0 else w, ph if h <= 0 else h)


def descriptor_for(prev_row, prev_rect, rect, row):
    """The descriptors that make the placement rule put a key at rect; 0 where the previous key's size holds."""
    x, y, w, h = rect
    px, py, pw, ph = prev_rect
    if row == prev_row:
        ox, oy = x - (px + pw), y - py
    else:
        ox, oy = x, y - (py + ph)
    return (ox, oy, 0 if w == pw else w, 0 if h == ph else h)


def parse_scan_code(v):
    if is_int(v):
        return v
    if isinstance(v, str) and re.fullmatch(r"0[xX][0-9A-Fa-f]{1,8}", v):
        return int(v, 16)
    return None


def describe_key(index, raw):
    """How a message names a key: its place in the table and whatever identifies it."""
    parts = ["key %d" % index]
    if isinstance(raw, dict):
        row, column = raw.get("row"), raw.get("column")
        if is_int(row) and is_int(column):
            parts.append("KeyId 0x%04X" % (key_id(row, column) & 0xFFFFFFFF))
        if isinstance(raw.get("legend"), str):
            parts.append('"%s"' % raw["legend"])
    return parts[0] + (" (" + ", ".join(parts[1:]) + ")" if len(parts) > 1 else "")


def load(path):
    """Reads and validates one layout file; raises LayoutError listing every problem found."""
    return validate(path, read_json(path))


def validate(path, data):
    """Validates a layout file's content; path names it in the messages."""
    problems = []

    def bad(text, key=None):
        problems.append("%s: %s%s" % (path, (key + ": ") if key else "", text))

    if not isinstance(data, dict):
        raise LayoutError(["%s: a layout file is one JSON object" % path])
    for name in sorted(set(data) - TOP_FIELDS):
        bad('unknown field "%s"' % name)
    for name in ("format", "version", "driver", "outline", "keys"):
        if name not in data:
            bad('missing field "%s"' % name)
    if problems:
        raise LayoutError(problems)
    if data["format"] != FORMAT:
        bad('"format" is %s, not "%s"' % (json.dumps(data["format"]), FORMAT))
    if data["version"] != VERSION:
        bad('"version" %s is not supported (this build reads version %d)' % (json.dumps(data["version"]), VERSION))
    driver = data["driver"]
    if not isinstance(driver, str) or not DRIVER_NAME.match(driver):
        bad('"driver" must be a file name of letters, digits and _ ending in .dll, not %s' % json.dumps(driver))
    description = data.get("description", "")
    if not isinstance(description, str):
        bad('"description" must be a text')
    outline = data["outline"]
    if not isinstance(outline, dict) or set(outline) != {"width", "height"} or not all(
            is_int(outline[n]) and 0 < outline[n] <= INT32[1] for n in ("width", "height")):
        bad('"outline" must be {"width": W, "height": H} with positive whole numbers')
        outline = None
    else:
        outline = (outline["width"], outline["height"])
    raw_keys = data["keys"]
    if not isinstance(raw_keys, list) or not raw_keys:
        bad('"keys" must be a list of at least one key')
        raise LayoutError(problems)

    keys = []
    prev_row, prev_rect = 0, (0, 0, 0, 0)  # the placement rule's starting record
    for index, raw in enumerate(raw_keys, 1):
        name = describe_key(index, raw)
        if not isinstance(raw, dict):
            bad("a key is a JSON object", name)
            continue
        count = len(problems)
        has_offsets = any(f in raw for f in ("offsetX", "offsetY"))
        has_position = any(f in raw for f in ("x", "y"))
        if has_offsets and has_position:
            bad("give either offsetX, offsetY, width, height or x, y, width, height, not both", name)
            continue
        geometry = RECT_FIELDS if has_position else PLACEMENT_FIELDS
        for field in sorted(set(raw) - KEY_FIELDS - set(geometry)):
            bad('unknown field "%s"' % field, name)
        for field in ("row", "column", "scanCode", "legend") + geometry:
            if field not in raw:
                bad('missing field "%s"' % field, name)
        if len(problems) > count:
            continue
        row, column = raw["row"], raw["column"]
        if not is_int(row) or not 0 <= row <= MAX_ROW:
            bad("row %s is not a whole number from 0 to %d" % (json.dumps(row), MAX_ROW), name)
        if not is_int(column) or not 0 <= column <= 255:
            bad("column %s is not a whole number from 0 to 255 (KeyIds would collide)" % json.dumps(column), name)
        scan = parse_scan_code(raw["scanCode"])
        if scan is None:
            bad('scanCode %s is neither a number nor a "0x.." hex text' % json.dumps(raw["scanCode"]), name)
        elif not 0x01 <= scan <= 0xFFFF:
            bad("scanCode 0x%X is neither one byte (0x01 to 0xFF) nor a two-byte sequence (0x0100 to 0xFFFF)"
                % scan, name)
        if not isinstance(raw["legend"], str):
            bad("legend must be a text", name)
        values = [raw[f] for f in geometry]
        for field, v in zip(geometry, values):
            if not is_int(v) or not INT32[0] <= v <= INT32[1]:
                bad("%s %s is not a whole number" % (field, json.dumps(v)), name)
        if len(problems) > count:
            continue
        if has_position:
            rect = tuple(values)
            if rect[2] <= 0 or rect[3] <= 0:
                bad("an absolute rectangle needs a positive width and height", name)
                continue
            descriptor = descriptor_for(prev_row, prev_rect, rect, row)
        else:
            descriptor = tuple(values)
            rect = place(prev_row, prev_rect, descriptor, row)
        if not all(INT32[0] <= v <= INT32[1] for v in descriptor + rect):
            bad("its placement leaves the 32-bit range", name)
            continue
        keys.append(Key(index, row, column, scan, raw["legend"], descriptor, rect))
        prev_row, prev_rect = row, rect

    if not problems:
        check_keys(path, outline, keys, bad)
    if problems:
        raise LayoutError(problems)
    return Layout(path, driver, description, outline, keys)


def check_keys(path, outline, keys, bad):
    def name(k):
        return "key %d (KeyId 0x%04X, %s)" % (k.index, k.key_id, json.dumps(k.legend))

    first = {}
    for k in keys:
        if k.key_id in first:
            bad("KeyId 0x%04X (row %d, column %d) is already %s" % (k.key_id, k.row, k.column, name(first[k.key_id])),
                name(k))
        else:
            first[k.key_id] = k
    width, height = outline
    for k in keys:
        x, y, w, h = k.rect
        if w <= 0 or h <= 0:
            bad("its rectangle has no area (%d x %d): the first key needs a size" % (w, h), name(k))
        elif x < 0 or y < 0 or x + w > width or y + h > height:
            bad("its rectangle (%d, %d) %d x %d lies outside the keyboard's outline %d x %d"
                % (x, y, w, h, width, height), name(k))
    for i, a in enumerate(keys):
        for b in keys[i + 1:]:
            ax, ay, aw, ah = a.rect
            bx, by, bw, bh = b.rect
            if aw > 0 and ah > 0 and bw > 0 and bh > 0 and ax < bx + bw and bx < ax + aw and ay < by + bh \
                    and by < ay + ah:
                bad("its rectangle (%d, %d) %d x %d overlaps %s at (%d, %d) %d x %d"
                    % (bx, by, bw, bh, name(a), ax, ay, aw, ah), name(b))


# ------------------------------------------------------------------ output

def c_text(s):
    out = '"'
    for ch in s.encode("utf-8"):
        c = chr(ch)
        out += "\\" + c if c in '"\\' else c if 32 <= ch < 127 else "\\%03o" % ch
    return out + '"'


def comment_text(s):
    """A legend fit for the end of a // comment: printable ASCII, no line continuation."""
    text = "".join(c if " " <= c <= "~" and c != "\\" else "?" for c in s)
    return text or "-"


def scan_text(code):
    return "0x%02X" % code if code < 0x100 else "0x%04X" % code


def write_atomically(path, text):
    """Writes the whole file or nothing: a failed build leaves no half-written output behind."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def table_header(layout):
    lines = [
        "// The key table of %s, made by tools/layout/ktlayout.py from %s; edit the layout file, not this."
        % (layout.driver, os.path.basename(layout.path)),
        "#pragma once",
        "",
        '#include "driver/key_matrix.h"',
        "",
        "namespace kt::model {",
        "",
        "// Order matters: each key is placed relative to the previous one, and the",
        "// zero-key searches take the first match.",
        "inline constexpr KeyDescriptor kKeys[] = {",
        "    // row, column, scan code, offsetX, offsetY, width, height (0: as the previous key)",
    ]
    for k in layout.keys:
        lines.append("    {%d, %d, %s, %d, %d, %d, %d},  // %s" % (
            (k.row, k.column, scan_text(k.scan_code)) + k.descriptor + (comment_text(k.legend),)))
    lines += ["};", "", "}  // namespace kt::model", ""]
    return "\n".join(lines)


def expect_header(layouts):
    lines = [
        "// What each built model's exports report, worked out from its layout file by tools/layout/ktlayout.py.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace kt_models {",
        "",
        "struct ExpectedKey {",
        "    std::int32_t key_id, scan_code, x, y, width, height;",
        "};",
        "",
        "struct ExpectedModel {",
        "    const char* driver;  // the DLL's file name",
        "    const ExpectedKey* keys;",
        "    int key_count;",
        "    bool has_double_zero;",
        "    std::int32_t zero_key_id, double_zero_key_id;",
        "};",
        "",
    ]
    for n, layout in enumerate(layouts):
        lines.append("inline constexpr ExpectedKey kKeys%d[] = {" % n)
        for k in layout.keys:
            lines.append("    {0x%04X, %s, %d, %d, %d, %d}," % ((k.key_id, scan_text(k.scan_code)) + k.rect))
        lines.append("};")
    lines.append("")
    lines.append("inline constexpr ExpectedModel kModels[] = {")
    for n, layout in enumerate(layouts):
        has, zero, double = layout.zero_keys()
        lines.append("    {%s, kKeys%d, %d, %s, %d, %d}," % (c_text(layout.driver), n, len(layout.keys),
                                                           "true" if has else "false", zero, double))
    lines += ["};", "", "}  // namespace kt_models", ""]
    return "\n".join(lines)


# ------------------------------------------------------------------ import from the layout editor

KLE_COSMETIC = {"c", "t", "f", "f2", "fa", "a", "p", "n", "g", "s", "sm", "sb", "st"}


def kle_keys(kle, path):
    """The layout editor's keys as (legend texts, row, place in the row, x, y, w, h), x to h in key pitches,
    in reading order.

    Refuses what a rectangle of the driver cannot hold: rotated keys, stepped keys and keys of two
    rectangles (x2, y2, w2, h2), decals."""
    if not isinstance(kle, list):
        raise LayoutError(["%s: the layout editor's JSON is a list of rows" % path])
    keys, y = [], 0.0
    rows = kle
    if rows and isinstance(rows[0], dict):
        rows = rows[1:]  # the keyboard's metadata (name, author, background)
    for row_number, row in enumerate(rows, 1):
        if not isinstance(row, list):
            raise LayoutError(["%s: row %d: a row is a list of legends and property objects" % (path, row_number)])
        x, w, h = 0.0, 1.0, 1.0
        for item in row:
            if isinstance(item, dict):
                where = "%s: row %d, before key %d" % (path, row_number, sum(1 for _ in keys) + 1)
                for prop, v in item.items():
                    if prop in ("r", "rx", "ry"):
                        if v:
                            raise LayoutError(["%s: a rotated key (%s=%s) cannot be mapped: the driver's keys are "
                                               "upright rectangles" % (where, prop, v)])
                    elif prop == "l":
                        if v:
                            raise LayoutError(["%s: a stepped key (l) cannot be mapped: a key is one rectangle" % where])
                    elif prop in ("x2", "y2", "w2", "h2"):
                        raise LayoutError(["%s: a key of two rectangles (%s) cannot be mapped: a key is one "
                                           "rectangle" % (where, prop)])
                    elif prop == "d":
                        if v:
                            raise LayoutError(["%s: a decal (d) is not a key and cannot be mapped" % where])
                    elif prop in ("x", "y", "w", "h"):
                        if not isinstance(v, (int, float)) or isinstance(v, bool):
                            raise LayoutError(["%s: property %s must be a number" % (where, prop)])
                        if prop == "x":
                            x += v
                        elif prop == "y":
                            y += v
                        elif prop == "w":
                            w = v
                        else:
                            h = v
                    elif prop not in KLE_COSMETIC:
                        raise LayoutError(["%s: unknown property %s" % (where, json.dumps(prop))])
            elif isinstance(item, str):
                keys.append((item.split("\n"), row_number - 1, sum(1 for k in keys if k[1] == row_number - 1),
                             x, y, w, h))
                x += w
                w, h = 1.0, 1.0
            else:
                raise LayoutError(["%s: row %d: %s is neither a legend nor a property object"
                                   % (path, row_number, json.dumps(item))])
        y += 1
    return keys


def units(v, what, where):
    u = v * PITCH
    if abs(u - round(u)) > 1e-6:
        raise LayoutError(["%s: %s %g key pitches is not a whole number of layout units (1 pitch = %d)"
                           % (where, what, v, PITCH)])
    return int(round(u))


def parse_number(text):
    text = text.strip()
    if re.fullmatch(r"0[xX][0-9A-Fa-f]+", text):
        return int(text, 16)
    if re.fullmatch(r"[0-9]+", text):
        return int(text)
    return None


def from_kle(kle_path, driver, scan_table=None, outline=None, description=""):
    """A layout file's content from the layout editor's JSON.

    Legend positions: 0 the key's legend, 1 its KeyId (0xRRCC; without one, row = the editor's row counted
    from 0 and column = the key's place in that row), 2 its scan code. A scan code not on the key comes from scan_table, by KeyId ("0x0600")
    or by legend."""
    kle = read_json(kle_path)
    keys, out, problems = kle_keys(kle, kle_path), [], []
    for n, (legends, kle_row, place_in_row, x, y, w, h) in enumerate(keys, 1):
        where = "%s: key %d" % (kle_path, n)
        legend = legends[0] if legends else ""
        where += " (%s)" % json.dumps(legend)
        rect = (units(x, "x", where), units(y, "y", where), units(w, "width", where), units(h, "height", where))
        id_text = legends[1] if len(legends) > 1 else ""
        if id_text.strip():
            kid = parse_number(id_text)
            if kid is None:
                problems.append("%s: legend position 1 %s is not a KeyId" % (where, json.dumps(id_text)))
                continue
            row, column = kid >> 8, kid & 0xFF
        else:
            row, column = kle_row, place_in_row
        scan = parse_number(legends[2]) if len(legends) > 2 and legends[2].strip() else None
        if scan is None and scan_table is not None:
            for name in ("0x%04X" % key_id(row, column), legend):
                if name in scan_table:
                    scan = parse_scan_code(scan_table[name])
                    break
        if scan is None:
            problems.append("%s: no scan code: none at legend position 2 and none for KeyId 0x%04X or the legend in "
                            "the scan-code table" % (where, key_id(row, column)))
            continue
        out.append({"row": row, "column": column, "scanCode": scan_text(scan), "legend": legend,
                    "x": rect[0], "y": rect[1], "width": rect[2], "height": rect[3]})
    if problems:
        raise LayoutError(problems)
    if not out:
        raise LayoutError(["%s: no keys" % kle_path])
    if outline is None:
        outline = (max(k["x"] + k["width"] for k in out), max(k["y"] + k["height"] for k in out))
    doc = {"format": FORMAT, "version": VERSION, "driver": driver}
    if description:
        doc["description"] = description
    doc["outline"] = {"width": outline[0], "height": outline[1]}
    doc["keys"] = out
    return doc


def layout_text(doc):
    """A layout file as text: the top fields one a line, each key on a line of its own."""
    head = {k: v for k, v in doc.items() if k != "keys"}
    lines = ["{"]
    for name, value in head.items():
        lines.append("  %s: %s," % (json.dumps(name), json.dumps(value)))
    lines.append('  "keys": [')
    lines.append(",\n".join("    " + json.dumps(k) for k in doc["keys"]))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------------ command line

USAGE = "\n\n".join(__doc__.split("\n\n")[:2])


def usage(text):
    print("ktlayout.py: %s\n%s" % (text, USAGE), file=sys.stderr)
    return 2


def main(argv):
    if not argv:
        return usage("no command")
    if argv[0] in ("-h", "--help"):
        print(USAGE)
        return 0
    cmd, args = argv[0], argv[1:]
    try:
        if cmd == "check" and args:
            failed = False
            for path in args:
                try:
                    load(path)
                except LayoutError as e:
                    print(e, file=sys.stderr)
                    failed = True
            return 1 if failed else 0
        if cmd == "header" and len(args) == 2:
            write_atomically(args[1], table_header(load(args[0])))
            return 0
        if cmd == "expect" and len(args) >= 2:
            write_atomically(args[0], expect_header([load(p) for p in args[1:]]))
            return 0
        if cmd == "name" and len(args) == 1:
            print(load(args[0]).driver)
            return 0
        if cmd == "kle":
            return main_kle(args)
    except LayoutError as e:
        print(e, file=sys.stderr)
        return 1
    return usage("unknown command or wrong arguments: %s" % " ".join(argv))


def main_kle(args):
    source, driver, table_path, outline, out_path = None, None, None, None, None
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("--driver", "--scan-codes", "-o") and i + 1 < len(args):
            value = args[i + 1]
            if a == "--driver":
                driver = value
            elif a == "--scan-codes":
                table_path = value
            else:
                out_path = value
            i += 2
        elif a == "--outline" and i + 2 < len(args):
            try:
                outline = (int(args[i + 1]), int(args[i + 2]))
            except ValueError:
                return usage("--outline takes two whole numbers, not %s %s" % (args[i + 1], args[i + 2]))
            i += 3
        elif not a.startswith("-") and source is None:
            source = a
            i += 1
        else:
            return usage("kle: unexpected argument %s" % a)
    if source is None or driver is None:
        return usage("kle needs the layout editor's file and --driver NAME.dll")
    table = None
    if table_path:
        table = read_json(table_path)
        if not isinstance(table, dict):
            raise LayoutError(["%s: the scan-code table is one object: {\"0x0600\": \"0x4F\", \"Esc\": 1, ...}"
                               % table_path])
    doc = from_kle(source, driver, table, outline)
    # The result must be a layout the build accepts: check it as the build would before writing it.
    validate("%s (imported)" % source, doc)
    text = layout_text(doc)
    if out_path:
        write_atomically(out_path, text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
