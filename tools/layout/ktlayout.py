#!/usr/bin/python3
"""Keyboard layout files: validation, the driver's key table, and import from the layout editor.

  ktlayout.py check LAYOUT...           validate; every problem on stderr, exit 1 if any
  ktlayout.py header LAYOUT OUT.h       validate, then write the driver's constexpr key table
  ktlayout.py expect OUT.h LAYOUT...    the tests' view of each model (KeyIds, scan codes, rectangles)
  ktlayout.py name LAYOUT...            the driver file name each layout asks for, one a line
  ktlayout.py kle EDITOR.json --driver NAME.dll [--scan-codes TABLE.json] [--legend N] [--pitch N]
                  [--outline W H] [--description TEXT] [-o OUT.json]
                                        a layout file from the layout editor's JSON or raw data

Exit status: 0 done, 1 an input has problems or cannot be read, 2 the command line is wrong,
3 the output cannot be written. The layout file's schema is layout.schema.json beside this
script, described in models/README.md. Nothing here runs inside the driver: the build turns
each layout file into a table of constants compiled into that model's DLL.
"""

import argparse
import errno
import html
import json
import math
import os
import re
import stat
import sys
import tempfile
from fractions import Fraction

FORMAT = "kt-layout"
VERSION = 1
PITCH = 135        # layout units per key pitch unless a layout says otherwise
MAX_PITCH = 65535
FINEST_STEP = 64   # the editor's positions and sizes are taken in steps down to 1/64 of a pitch
MAX_BYTES = 1 << 20  # the largest input file read
MAX_DEPTH = 32  # the deepest nesting of lists and objects read (a layout needs four levels)
SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layout.schema.json")
INT32 = (-(2 ** 31), 2 ** 31 - 1)

EXIT_PROBLEM, EXIT_USAGE, EXIT_OUTPUT = 1, 2, 3


class LayoutError(Exception):
    """Problems found in one file; each is one line naming the file and, where it applies, the key."""

    def __init__(self, problems):
        super().__init__("\n".join(problems))
        self.problems = problems


class OutputError(Exception):
    pass


def _need(module, package):
    try:
        return __import__(module)
    except ImportError:
        raise LayoutError(["ktlayout.py: the Python module %s is missing: install the Debian package %s "
                           "(scripts/setup does)" % (module, package)])


# ------------------------------------------------------------------ reading files

def read_text(path, what="file"):
    """The whole file as text: UTF-8 with or without a BOM, at most MAX_BYTES; anything else is refused."""
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_BYTES + 1)
    except OSError as e:
        raise LayoutError(["%s: cannot read the %s: %s" % (path, what, e.strerror or e)])
    if len(data) > MAX_BYTES:
        raise LayoutError(["%s: larger than %d bytes, the limit for a %s: refused" % (path, MAX_BYTES, what)])
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        raise LayoutError(["%s: UTF-16 text; save the %s as UTF-8" % (path, what)])
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    nul = data.find(b"\0")
    if nul >= 0:
        raise LayoutError(["%s: a NUL byte at byte %d: not a text %s" % (path, nul + 1, what)])
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        raise LayoutError(["%s: line %d: byte 0x%02X is not UTF-8 text (a %s is UTF-8)"
                           % (path, line, data[e.start], what)])
    if len(data) > MAX_BYTES // 4:
        progress("reading %s (%d KiB)" % (path, len(data) // 1024))
    return text


class _BadValue(ValueError):
    pass


def _no_duplicate_fields(pairs):
    seen = {}
    for name, value in pairs:
        if name in seen:
            raise _BadValue('field "%s" given twice' % name)
        seen[name] = value
    return seen


def _finite(text):
    v = float(text)
    if not math.isfinite(v):
        raise _BadValue("the number %s is out of range" % text)
    return v


def _no_constant(name):
    raise _BadValue("%s is not a number this file may hold" % name)


def _depth(value):
    """How deeply lists and objects nest in value, counted without recursion."""
    deepest, todo = 0, [(value, 1)]
    while todo:
        v, d = todo.pop()
        if isinstance(v, (list, dict)):
            deepest = max(deepest, d)
            todo.extend((c, d + 1) for c in (v.values() if isinstance(v, dict) else v))
    return deepest


def parse_json(path, text, json5=False):
    """Strict JSON (or the editor's JSON5 with json5=True): no NaN or infinities, no field given twice,
    nesting at most MAX_DEPTH deep (the same limit whichever Python reads it)."""
    try:
        if json5:
            value = _need("json5", "python3-json5").loads(
                text, object_pairs_hook=_no_duplicate_fields, parse_float=_finite, parse_constant=_no_constant)
        else:
            value = json.loads(text, object_pairs_hook=_no_duplicate_fields, parse_float=_finite,
                               parse_constant=_no_constant)
        if _depth(value) > MAX_DEPTH:
            raise RecursionError
        return value
    except _BadValue as e:
        raise LayoutError(["%s: %s" % (path, e)])
    except RecursionError:
        raise LayoutError(["%s: nested more deeply than the %d levels this reader takes" % (path, MAX_DEPTH)])
    except json.JSONDecodeError as e:
        raise LayoutError(["%s: not valid JSON: %s" % (path, e)])
    except ValueError as e:  # json5's syntax errors and Python's limit on the digits of a number
        raise LayoutError(["%s: not valid %s: %s" % (path, "JSON5" if json5 else "JSON", e)])


def read_json(path, what="layout file"):
    return parse_json(path, read_text(path, what))


def progress(text):
    say("ktlayout.py: " + text)


def say(text):
    try:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass


# ------------------------------------------------------------------ the layout file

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
    def __init__(self, path, driver, description, outline, keys, pitch=PITCH):
        self.path, self.driver, self.description, self.outline, self.keys = path, driver, description, outline, keys
        self.pitch = pitch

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
            parts.append(json.dumps(raw["legend"], ensure_ascii=False))
    return parts[0] + (" (" + ", ".join(parts[1:]) + ")" if len(parts) > 1 else "")


_validator = None


def schema_validator():
    """The layout file's JSON Schema, with whole numbers taken strictly: 1.0 and true are not 1."""
    global _validator
    if _validator is None:
        jsonschema = _need("jsonschema", "python3-jsonschema")
        import jsonschema.validators  # noqa: F401 (the submodule)
        with open(SCHEMA_PATH, encoding="utf-8") as f:
            schema = json.load(f)
        base = jsonschema.Draft202012Validator
        checker = base.TYPE_CHECKER.redefine("integer", lambda _, v: is_int(v)).redefine(
            "number", lambda _, v: is_int(v) or isinstance(v, float))
        _validator = jsonschema.validators.extend(base, type_checker=checker)(schema)
    return _validator


def schema_problems(data):
    """(key index or 0, message) for each way data breaks the schema, in file order."""
    found = []
    for e in schema_validator().iter_errors(data):
        path = list(e.absolute_path)
        index = path[1] + 1 if len(path) >= 2 and path[0] == "keys" and is_int(path[1]) else 0
        where = path[2:] if index else path
        instance = e.instance
        if e.validator == "required":
            text = ['missing field "%s"' % n for n in e.validator_value if n not in instance]
        elif e.validator == "additionalProperties":
            text = ['unknown field "%s"' % n for n in sorted(set(instance) - set(e.schema.get("properties", {})))]
        elif not isinstance(instance, (dict, list)) or where:
            field = ".".join(str(p) for p in where) or "the value"
            refusal = e.schema.get("x-refusal") or e.message
            if e.validator == "not" and "x-refusal" in e.schema:
                text = [refusal]
            else:
                text = ["%s %s %s" % (field, json.dumps(instance, ensure_ascii=False), refusal)]
        else:
            text = [e.schema.get("x-refusal") or e.message]
        for t in text:
            if (index, t) not in found:
                found.append((index, t))
    found.sort(key=lambda p: p[0])
    return found


def load(path):
    """Reads and validates one layout file; raises LayoutError listing every problem found."""
    return validate(path, read_json(path))


def validate(path, data, names=None):
    """Validates a layout file's content; path names it in the messages, names (if given) each key."""
    problems = []

    def bad(text, key=None):
        problems.append("%s: %s%s" % (path, (key + ": ") if key else "", text))

    if not isinstance(data, dict):
        raise LayoutError(["%s: a layout file is one JSON object" % path])
    raw_keys = data.get("keys") if isinstance(data.get("keys"), list) else []

    def name_of(index):
        if names and index <= len(names):
            return names[index - 1]
        return describe_key(index, raw_keys[index - 1] if index <= len(raw_keys) else None)

    faulty = set()
    for index, text in schema_problems(data):
        bad(text, name_of(index) if index else None)
        faulty.add(index)

    keys = []
    prev_row, prev_rect = 0, (0, 0, 0, 0)  # the placement rule's starting record
    lost = False  # after a key that cannot be placed, only absolute rectangles have a place
    for index, raw in enumerate(raw_keys, 1):
        has_position = isinstance(raw, dict) and "x" in raw
        if index in faulty or (lost and not has_position):
            lost = True
            continue
        geometry = ("x", "y", "width", "height") if has_position else ("offsetX", "offsetY", "width", "height")
        values = tuple(raw[f] for f in geometry)
        if has_position:
            rect = values
            descriptor = descriptor_for(prev_row, prev_rect, rect, raw["row"])
        else:
            descriptor = values
            rect = place(prev_row, prev_rect, descriptor, raw["row"])
        if not all(INT32[0] <= v <= INT32[1] for v in descriptor + rect):
            bad("its placement leaves the 32-bit range", name_of(index))
            lost = True
            continue
        keys.append(Key(index, raw["row"], raw["column"], parse_scan_code(raw["scanCode"]), raw["legend"],
                        descriptor, rect))
        prev_row, prev_rect, lost = raw["row"], rect, False
    outline = data.get("outline")
    if isinstance(outline, dict) and all(is_int(outline.get(n)) and outline[n] > 0 for n in ("width", "height")):
        outline = (outline["width"], outline["height"])
    else:
        outline = None
    check_keys(keys, outline, bad, name_of)
    if problems:
        raise LayoutError(problems)
    return Layout(path, data["driver"], data.get("description", ""), outline, keys, data.get("pitch", PITCH))


def check_keys(keys, outline, bad, name_of):
    def named(k):
        return name_of(k.index)

    first_id, first_scan = {}, {}
    for k in keys:
        if k.key_id in first_id:
            bad("KeyId 0x%04X (row %d, column %d) is already %s" % (k.key_id, k.row, k.column,
                                                                   named(first_id[k.key_id])), named(k))
        else:
            first_id[k.key_id] = k
        if k.scan_code in first_scan:
            bad("scan code %s is already %s's: the two keys could not be told apart"
                % (scan_text(k.scan_code), named(first_scan[k.scan_code])), named(k))
        else:
            first_scan[k.scan_code] = k
    for k in keys:
        x, y, w, h = k.rect
        if w <= 0 or h <= 0:
            bad("its rectangle has no area (%d x %d): the first key needs a size" % (w, h), named(k))
        elif outline and (x < 0 or y < 0 or x + w > outline[0] or y + h > outline[1]):
            bad("its rectangle (%d, %d) %d x %d lies outside the keyboard's outline %d x %d"
                % (x, y, w, h, outline[0], outline[1]), named(k))
    for a, b in overlapping(keys):
        ax, ay, aw, ah = a.rect
        bx, by, bw, bh = b.rect
        bad("its rectangle (%d, %d) %d x %d overlaps %s at (%d, %d) %d x %d"
            % (bx, by, bw, bh, named(a), ax, ay, aw, ah), named(b))


def overlapping(keys):
    """Each pair of keys whose rectangles overlap, (earlier, later) in table order: a sweep from left to
    right compares a key only with the keys still open at its left edge."""
    pairs, open_keys = [], []
    for k in sorted((k for k in keys if k.rect[2] > 0 and k.rect[3] > 0), key=lambda k: k.rect[0]):
        x, y, w, h = k.rect
        open_keys = [o for o in open_keys if o.rect[0] + o.rect[2] > x]
        for o in open_keys:
            if o.rect[1] < y + h and y < o.rect[1] + o.rect[3]:
                pairs.append((o, k) if o.index < k.index else (k, o))
        open_keys.append(k)
    return sorted(pairs, key=lambda p: (p[0].index, p[1].index))


def check_drivers(layouts):
    """Two layout files may not make the same driver: each such pair is named, both files."""
    problems, first = [], {}
    for layout in layouts:
        lower = layout.driver.lower()
        if lower in first:
            problems.append("%s: driver %s is also made by %s" % (layout.path, layout.driver, first[lower].path))
        else:
            first[lower] = layout
    return problems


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


def write_output(path, text):
    """Writes the whole text or nothing: a file through a temporary one renamed only once it is whole;
    stdout (path None) and devices directly. Raises OutputError naming the output and the reason."""
    data = text.encode("utf-8")
    if path is None:
        try:
            sys.stdout.flush()
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
        except OSError as e:
            _quiet_stdout()
            raise OutputError("cannot write to stdout: %s" % (e.strerror or e))
        return
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    except OSError as e:
        raise OutputError("%s: cannot write: %s" % (path, _write_reason(e)))
    if st is not None and stat.S_ISDIR(st.st_mode):
        raise OutputError("%s: cannot write: it is a folder" % path)
    if st is not None and not stat.S_ISREG(st.st_mode):  # a device or a pipe: never replaced by a file
        try:
            with open(path, "wb") as f:
                f.write(data)
        except OSError as e:
            raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
        return
    folder = os.path.dirname(os.path.abspath(path))
    tmp = None
    try:
        os.makedirs(folder, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=os.path.basename(path) + ".", suffix=".tmp")
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(tmp, 0o666 & ~mask)
        os.replace(tmp, path)
        tmp = None
    except OSError as e:
        raise OutputError("%s: cannot write: %s" % (path, _write_reason(e)))
    finally:
        if tmp is not None:
            try:
                os.unlink(tmp)
            except OSError:
                pass


def _write_reason(e):
    if isinstance(e, (FileExistsError, NotADirectoryError)) or e.errno == errno.ENOTDIR:
        return "a part of its folder path is a file, not a folder"
    return e.strerror or str(e)


def _quiet_stdout():
    """After stdout failed, nothing more goes there (Python would complain again when it exits)."""
    try:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, sys.stdout.fileno())
        os.close(fd)
    except (OSError, ValueError):
        pass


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

# Looks only: colours, text sizes, alignment, profile, homing, ghosting, switches.
KLE_COSMETIC = {"c", "t", "f", "f2", "fa", "a", "p", "n", "g", "s", "sm", "sb", "st"}
KEY_ID_HEX = re.compile(r"0[xX][0-9A-Fa-f]{4,8}")
KEY_ID_MATRIX = re.compile(r"([0-9]{1,7}),([0-9]{1,5})")


class KleKey:
    def __init__(self, place, row, column, texts, x, y, w, h):
        self.place = place          # 0-based, in the editor's reading order: "#0" is the first key
        self.row, self.column = row, column  # the editor's row from 0, the key's place in it
        self.texts = texts          # the legend positions, entities decoded
        self.x, self.y, self.w, self.h = x, y, w, h  # in key pitches, exact fractions

    def name(self, legend=None):
        first = legend if legend is not None else next((t for t in self.texts if t), "")
        return "key #%d (row %d%s)" % (self.place, self.row, ", " + json.dumps(first, ensure_ascii=False)
                                       if first else "")


def read_kle(path):
    """The editor's file: its downloaded JSON (a list of rows after an optional metadata object) or its
    raw data (the same rows without the enclosing brackets, property names unquoted)."""
    text = read_text(path, "layout editor file")
    try:
        data = parse_json(path, text, json5=True)
        if isinstance(data, list) and any(isinstance(r, list) for r in data):
            return data  # the downloaded form; a list of legends alone is one row of raw data
    except LayoutError as whole:
        error = whole
    else:
        error = None
    try:
        return parse_json(path, "[" + text + "\n]", json5=True)
    except LayoutError:
        raise error or LayoutError(["%s: neither the editor's JSON (a list of rows) nor its raw data" % path])


def pitches(v, prop, where, problems):
    """A position or size in key pitches as an exact fraction on a step of at most 1/FINEST_STEP."""
    if not isinstance(v, (int, float)) or isinstance(v, bool):
        problems.append("%s: property %s %s is not a number" % (where, prop, json.dumps(v, ensure_ascii=False)))
        return None
    f = Fraction(v).limit_denominator(FINEST_STEP)
    if abs(float(f) - v) > 1e-6:
        problems.append("%s: %s %s key pitches is not on a step of 1/%d pitch or coarser: this tool takes "
                        "steps down to 1/%d pitch" % (where, prop, json.dumps(v), FINEST_STEP, FINEST_STEP))
        return None
    return f


def kle_keys(kle, path):
    """The editor's keys in reading order, the metadata's name, and every problem found.

    Refuses what a rectangle of the driver cannot hold: rotated keys, stepped keys and keys of two
    rectangles. Decals are pictures, not keys: they take their place and are left out."""
    problems, keys, name = [], [], None
    if not isinstance(kle, list):
        return [], None, ["%s: the layout editor's JSON is a list of rows" % path]
    rows = kle
    if rows and isinstance(rows[0], dict):
        meta, rows = rows[0], rows[1:]
        name = meta.get("name")
        if name is not None and not isinstance(name, str):
            problems.append("%s: the metadata's name %s is not a text" % (path, json.dumps(name, ensure_ascii=False)))
            name = None
    y = cluster_x = cluster_y = Fraction(0)
    angle, place = 0, 0
    for row_number, row in enumerate(rows):
        if not isinstance(row, list):
            problems.append("%s: row %d: a row is a list of legends and property objects, not %s"
                            % (path, row_number, json.dumps(row, ensure_ascii=False)[:40]))
            continue
        x = cluster_x
        w = h = Fraction(1)
        second, stepped, decal = None, False, False
        column = 0
        for item in row:
            where = "%s: key #%d (row %d, place %d)" % (path, place, row_number, column)
            if isinstance(item, dict):
                for prop, v in item.items():
                    if prop == "r":
                        if not isinstance(v, (int, float)) or isinstance(v, bool):
                            problems.append("%s: property r %s is not a number" % (where, json.dumps(v)))
                        else:
                            angle = v
                    elif prop in ("rx", "ry"):
                        f = pitches(v, prop, where, problems)
                        if f is not None:
                            if prop == "rx":
                                cluster_x = f
                            else:
                                cluster_y = f
                            x, y = cluster_x, cluster_y
                    elif prop == "l":
                        stepped = bool(v)
                    elif prop == "d":
                        decal = bool(v)
                    elif prop in ("x", "y", "w", "h", "x2", "y2", "w2", "h2"):
                        f = pitches(v, prop, where, problems)
                        if f is None:
                            continue
                        if prop == "x":
                            x += f
                        elif prop == "y":
                            y += f
                        elif prop == "w":
                            w = f
                        elif prop == "h":
                            h = f
                        else:
                            second = dict(second or {}, **{prop: f})
                    elif prop not in KLE_COSMETIC:
                        problems.append("%s: unknown property %s" % (where, json.dumps(prop, ensure_ascii=False)))
            elif isinstance(item, str):
                texts = [html.unescape(t) for t in item.split("\n")]
                key = KleKey(place, row_number, column, texts, x, y, w, h)
                if decal:
                    pass
                elif angle:
                    problems.append("%s: a rotated key (r=%s) cannot be mapped: the driver's keys are upright "
                                    "rectangles" % (path + ": " + key.name(), json.dumps(angle)))
                elif stepped:
                    problems.append("%s: a stepped key (l) cannot be mapped: a key is one rectangle"
                                    % (path + ": " + key.name()))
                elif second and not (second.get("x2", 0) == 0 and second.get("y2", 0) == 0
                                     and second.get("w2", w) == w and second.get("h2", h) == h):
                    problems.append("%s: a key of two rectangles (%s) cannot be mapped: a key is one rectangle"
                                    % (path + ": " + key.name(), ", ".join(sorted(second))))
                else:
                    keys.append(key)
                if not decal:
                    column += 1
                    place += 1
                x += w
                w = h = Fraction(1)
                second, stepped, decal = None, False, False
            else:
                problems.append("%s: %s is neither a legend nor a property object"
                                % (where, json.dumps(item, ensure_ascii=False)[:40]))
        y += 1
    return keys, name, problems


def key_id_of(text):
    """The KeyId a legend holds ("0x0603", or "6,3" as matrix-annotated files write it), else None."""
    text = text.strip()
    if KEY_ID_HEX.fullmatch(text):
        kid = int(text, 16)
        return kid >> 8, kid & 0xFF
    m = KEY_ID_MATRIX.fullmatch(text)
    if m:
        return int(m.group(1)), int(m.group(2))
    return None


def choose_pitch(keys, pitch, path):
    """Units per key pitch that make every position and size whole: the given one (checked), else 135
    where it does, else the smallest multiple of 135 that does."""
    problems = []
    if pitch is not None:
        for k in keys:
            for what, v in (("x", k.x), ("y", k.y), ("width", k.w), ("height", k.h)):
                if (v * pitch).denominator != 1:
                    problems.append("%s: %s: %s %s key pitches is not a whole number of layout units with "
                                    "--pitch %d (a pitch divisible by %d makes it whole)"
                                    % (path, k.name(), what, float(v), pitch, v.denominator))
        return pitch, problems
    step = 1
    for k in keys:
        for v in (k.x, k.y, k.w, k.h):
            step = step * v.denominator // math.gcd(step, v.denominator)
    chosen = PITCH * step // math.gcd(PITCH, step)
    if chosen > MAX_PITCH:
        problems.append("%s: its positions and sizes need %d layout units per pitch to be whole, more than "
                        "%d: use a coarser step in the editor" % (path, chosen, MAX_PITCH))
    return chosen, problems


def read_scan_table(path):
    table = parse_json(path, read_text(path, "scan-code table"), json5=True)
    if not isinstance(table, dict):
        raise LayoutError(['%s: the scan-code table is one object: {"#0": "0x01", "0x0603": "0x1C", "Esc": 1, ...}'
                           % path])
    problems, entries = [], {}
    for name, value in table.items():
        code = parse_scan_code(value)
        if code is None or not 0x01 <= code <= 0xFFFF:
            problems.append("%s: entry %s: %s is not a scan code (0x01 to 0xFFFF, a number or a \"0x..\" text)"
                            % (path, json.dumps(name, ensure_ascii=False), json.dumps(value, ensure_ascii=False)))
        else:
            entries[name] = code
    if problems:
        raise LayoutError(problems)
    return entries


def from_kle(kle_path, driver, scan_table=None, table_path=None, outline=None, description=None, legend=None,
             pitch=None):
    """A layout file's content from the layout editor's file, and the names of its keys for messages.

    Each key's legend is the text at position `legend`, or its first non-empty one; its KeyId comes from a
    legend that holds one, else from its row and place in the row; its scan code from scan_table, by the
    key's place ("#0"), its KeyId ("0x0603" or "6,3") or its legend, in that order."""
    keys, name, problems = kle_keys(read_kle(kle_path), kle_path)
    scan_table = scan_table or {}
    by_id = {}
    for entry in scan_table:
        if not entry.startswith("#"):
            kid = key_id_of(entry)
            if kid is not None:
                by_id[kid] = entry
    pitch, pitch_problems = choose_pitch(keys, pitch, kle_path)
    problems += pitch_problems
    used, out, names = set(), [], []
    for k in keys:
        ids = [(n, key_id_of(t)) for n, t in enumerate(k.texts) if key_id_of(t) is not None]
        if legend is not None:
            text = k.texts[legend] if legend < len(k.texts) else ""
        else:
            id_places = {n for n, _ in ids}
            text = next((t for n, t in enumerate(k.texts) if t.strip() and n not in id_places), "")
        where = k.name(text)
        if ids:
            row, column = ids[0][1]
            if column > 255:
                problems.append("%s: %s: the KeyId's column %d is more than 255" % (kle_path, where, column))
                continue
        else:
            row, column = k.row, k.column
        code = None
        for entry in ("#%d" % k.place, by_id.get((row, column)), text):
            if entry is not None and entry in scan_table:
                code = scan_table[entry]
                used.add(entry)
                break
        if code is None:
            problems.append("%s: %s: no scan code: the scan-code table has none for #%d, KeyId 0x%04X or its legend"
                            % (kle_path, where, k.place, key_id(row, column)))
            continue
        doc_key = {"row": row, "column": column, "scanCode": scan_text(code), "legend": text}
        if sum(1 for t in k.texts if t) > 1:
            doc_key["legends"] = k.texts[:12]
        doc_key.update({"x": int(k.x * pitch), "y": int(k.y * pitch), "width": int(k.w * pitch),
                        "height": int(k.h * pitch)})
        out.append(doc_key)
        names.append("%s (KeyId 0x%04X)" % (where, key_id(row, column)))
    for entry in scan_table:
        if entry not in used:
            problems.append("%s: entry %s names no key of %s" % (table_path, json.dumps(entry, ensure_ascii=False),
                                                                 kle_path))
    if not keys and not problems:
        problems.append("%s: no keys" % kle_path)
    if problems:
        raise LayoutError(problems)
    if outline is None:
        outline = (max(k["x"] + k["width"] for k in out), max(k["y"] + k["height"] for k in out))
    doc = {"format": FORMAT, "version": VERSION, "driver": driver}
    description = description if description is not None else name
    if description:
        doc["description"] = description
    if pitch != PITCH:
        doc["pitch"] = pitch
    doc["outline"] = {"width": outline[0], "height": outline[1]}
    doc["keys"] = out
    return doc, names


def layout_text(doc):
    """A layout file as text: the top fields one a line, each key on a line of its own."""
    head = {k: v for k, v in doc.items() if k != "keys"}
    lines = ["{"]
    for name, value in head.items():
        lines.append("  %s: %s," % (json.dumps(name), json.dumps(value, ensure_ascii=False)))
    lines.append('  "keys": [')
    lines.append(",\n".join("    " + json.dumps(k, ensure_ascii=False) for k in doc["keys"]))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------------ command line

class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        say("%s: %s" % (self.prog, message))
        sys.exit(EXIT_USAGE)


def nonnegative_legend(text):
    if not re.fullmatch(r"[0-9]{1,2}", text) or int(text) > 11:
        raise argparse.ArgumentTypeError("a legend position is a whole number from 0 to 11, not %r" % text)
    return int(text)


def positive(limit):
    def parse(text):
        if not re.fullmatch(r"[0-9]{1,10}", text) or not 1 <= int(text) <= limit:
            raise argparse.ArgumentTypeError("a whole number from 1 to %d, not %r" % (limit, text))
        return int(text)
    return parse


def parser():
    doc = __doc__.split("\n\n")
    p = Parser(prog="ktlayout.py", description=doc[0], epilog="\n\n".join(doc[2:]),
               formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser)
    sub.required = True
    c = sub.add_parser("check", help="validate layout files: every problem on stderr, exit 1 if any")
    c.add_argument("layouts", nargs="+", metavar="LAYOUT")
    c = sub.add_parser("header", help="validate a layout file, then write the driver's key table")
    c.add_argument("layout", metavar="LAYOUT")
    c.add_argument("out", metavar="OUT.h")
    c = sub.add_parser("expect", help="the tests' view of each model: KeyIds, scan codes, rectangles")
    c.add_argument("out", metavar="OUT.h")
    c.add_argument("layouts", nargs="+", metavar="LAYOUT")
    c = sub.add_parser("name", help="validate layout files; print the driver file name of each, one a line")
    c.add_argument("layouts", nargs="+", metavar="LAYOUT")
    c = sub.add_parser("kle", help="a layout file from the layout editor's JSON or raw data",
                       description="A layout file from the layout editor's JSON or raw data: positions and sizes "
                       "in steps down to 1/%d pitch, the legend of each key, its KeyId from a legend that holds "
                       "one (0x0603 or 6,3) else its row and place, its scan code from the side table. The "
                       "result is validated as the build would before it is written." % FINEST_STEP)
    c.add_argument("source", metavar="EDITOR.json")
    c.add_argument("--driver", required=True, metavar="NAME.dll", help="the driver the layout makes")
    c.add_argument("--scan-codes", metavar="TABLE.json",
                   help='scan codes by key place, KeyId or legend: {"#0": "0x01", "0x0603": "0x1C", "Esc": 1}')
    c.add_argument("--legend", type=nonnegative_legend, metavar="N",
                   help="the legend position each key shows (default: its first non-empty one)")
    c.add_argument("--pitch", type=positive(MAX_PITCH), metavar="N",
                   help="layout units per key pitch (default: 135 where every position and size is whole with it, "
                   "else the smallest multiple of 135 that makes them whole)")
    c.add_argument("--outline", nargs=2, type=positive(INT32[1]), metavar=("W", "H"),
                   help="the keyboard's size in layout units (default: the keys' bounding box)")
    c.add_argument("--description", metavar="TEXT", help="the layout's description (default: the editor's name)")
    c.add_argument("-o", dest="out", metavar="OUT.json", help="write here (default: stdout)")
    return p


def main(argv):
    try:
        sys.stderr.reconfigure(errors="backslashreplace")
    except (AttributeError, ValueError):
        pass
    args = parser().parse_args(argv)
    try:
        if args.command == "check":
            return run_check(args.layouts, print_names=False)
        if args.command == "name":
            return run_check(args.layouts, print_names=True)
        if args.command == "header":
            write_output(args.out, table_header(load(args.layout)))
        elif args.command == "expect":
            write_output(args.out, expect_header([load(p) for p in args.layouts]))
        elif args.command == "kle":
            table = read_scan_table(args.scan_codes) if args.scan_codes else None
            doc, names = from_kle(args.source, args.driver, table, args.scan_codes, args.outline,
                                  args.description, args.legend, args.pitch)
            # The result must be a layout the build accepts: check it as the build would before writing it.
            validate("%s (imported)" % args.source, doc, names)
            write_output(args.out, layout_text(doc))
    except LayoutError as e:
        say(str(e))
        return EXIT_PROBLEM
    except OutputError as e:
        say("ktlayout.py: %s" % e)
        return EXIT_OUTPUT
    return 0


def run_check(paths, print_names):
    layouts, failed = [], False
    for path in paths:
        try:
            layouts.append(load(path))
        except LayoutError as e:
            say(str(e))
            failed = True
    clashes = check_drivers(layouts)
    for text in clashes:
        say(text)
    if failed or clashes:
        return EXIT_PROBLEM
    if print_names:
        try:
            write_output(None, "".join(layout.driver + "\n" for layout in layouts))
        except OutputError as e:
            say("ktlayout.py: %s" % e)
            return EXIT_OUTPUT
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
