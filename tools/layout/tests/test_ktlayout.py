#!/usr/bin/python3
"""The layout tool as the build runs it: bad layouts stop it with a message naming the file, the key and
the problem, and leave no table behind; malformed and unwritable files end in a message, never a traceback;
layouts from the layout editor (files written here for the tests) import, and each model comes back as the
same table.

With KT_KBDHOST set (the command that runs kbdhost.exe, e.g. "wine-run Z:\\...\\kbdhost.exe") and
KT_MODELS_DIR (the folder of the built drivers), the round trip starts from `kbdhost layout kle`."""

import copy
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "ktlayout.py")
MODELS = os.path.join(HERE, "..", "..", "..", "models")

sys.path.insert(0, os.path.join(HERE, ".."))
import ktlayout  # noqa: E402

# Two rows of two keys: A B / C D, the second row by absolute rectangles.
BASE = {
    "format": "kt-layout", "version": 1, "driver": "k_test.dll", "outline": {"width": 270, "height": 270},
    "keys": [
        {"row": 0, "column": 0, "scanCode": "0x1E", "legend": "A", "offsetX": 0, "offsetY": 0, "width": 135,
         "height": 135},
        {"row": 0, "column": 1, "scanCode": 48, "legend": "B", "offsetX": 0, "offsetY": 0, "width": 0, "height": 0},
        {"row": 1, "column": 0, "scanCode": "0xE035", "legend": "C", "x": 0, "y": 135, "width": 135, "height": 135},
        {"row": 1, "column": 1, "scanCode": "0x5252", "legend": "D", "x": 135, "y": 135, "width": 135,
         "height": 135},
    ],
}


def variant(change):
    doc = copy.deepcopy(BASE)
    change(doc)
    return doc


def key(n, **fields):
    """A change to key n (1-based); a field set to None is removed."""
    def change(doc):
        for name, value in fields.items():
            if value is None:
                del doc["keys"][n - 1][name]
            else:
                doc["keys"][n - 1][name] = value
    return change


def top(**fields):
    def change(doc):
        for name, value in fields.items():
            if value is None:
                del doc[name]
            else:
                doc[name] = value
    return change


def run(*args, **kw):
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True, **kw)


def write(path, content, mode="w"):
    with open(path, mode) as f:
        f.write(content if isinstance(content, (str, bytes)) else json.dumps(content))
    return path


class BadLayoutsStopTheBuild(unittest.TestCase):
    # (what is wrong, the change, what the message must say)
    CASES = [
        ("duplicate KeyId", key(2, column=0), 'key 2 (KeyId 0x0000, "B"): KeyId 0x0000 (row 0, column 0) is already key 1'),
        ("duplicate scan code", key(4, scanCode="0xe035"),
         'key 4 (KeyId 0x0101, "D"): scan code 0xE035 is already key 3 (KeyId 0x0100, "C")\'s: the two keys could not'),
        ("column above 255", key(2, column=256), 'key 2 (KeyId 0x0100, "B"): column 256 is not a whole number from 0 to 255'),
        ("negative column", key(2, column=-1), "column -1 is not a whole number from 0 to 255"),
        ("negative row", key(3, row=-1), "row -1 is not a whole number from 0 to"),
        ("row as a fraction", key(3, row=1.0), "row 1.0 is not a whole number"),
        ("overlap", key(2, offsetX=-10), 'key 2 (KeyId 0x0001, "B"): its rectangle (125, 0) 135 x 135 overlaps key 1'),
        ("overlap of absolute rectangles", key(4, x=100), 'key 4 (KeyId 0x0101, "D"): its rectangle (100, 135) 135 x 135 overlaps key 3'),
        ("outside the outline", key(4, width=140), 'key 4 (KeyId 0x0101, "D"): its rectangle (135, 135) 140 x 135 lies outside the keyboard'),
        ("above the outline", key(1, offsetY=-1), "lies outside the keyboard's outline 270 x 270"),
        ("no size", key(1, width=0), "key 1 (KeyId 0x0000, \"A\"): its rectangle has no area (0 x 135)"),
        ("absolute without a size", key(3, height=0), "height 0 is not positive: an absolute rectangle needs a positive"),
        ("scan code 0", key(1, scanCode=0), "scanCode 0 is neither one byte (0x01 to 0xFF) nor a two-byte sequence"),
        ("scan code of three bytes", key(1, scanCode="0x10000"), 'scanCode "0x10000" is neither one byte'),
        ("scan code without 0x", key(1, scanCode="E035"), 'scanCode "E035" is neither one byte'),
        ("scan code as a Boolean", key(1, scanCode=True), "scanCode true is neither"),
        ("scan code with a line end", key(1, scanCode="0x1E\n"), 'scanCode "0x1E\\n" is neither'),
        ("missing legend", key(2, legend=None), 'key 2 (KeyId 0x0001): missing field "legend"'),
        ("legend as a number", key(2, legend=7), 'legend 7 must be a text'),
        ("missing height", key(2, height=None), 'missing field "height"'),
        ("missing scan code", key(3, scanCode=None), 'key 3 (KeyId 0x0100, "C"): missing field "scanCode"'),
        ("half an absolute position", key(3, y=None), 'key 3 (KeyId 0x0100, "C"): missing field "y"'),
        ("both rectangle forms", key(3, offsetX=0), "give either offsetX, offsetY, width, height or x, y, width, height"),
        ("misspelt field", key(2, legnd="B"), 'unknown field "legnd"'),
        ("a key that is a number", lambda d: d["keys"].__setitem__(1, 5), "key 2: the value 5 a key is a JSON object"),
        ("missing outline", top(outline=None), 'missing field "outline"'),
        ("outline as a list", top(outline=[270, 270]), "outline [270, 270] must be"),
        ("no keys", top(keys=[]), "keys [] must be a list of at least one key"),
        ("keys as an object", top(keys={"A": 1}), 'keys {"A": 1} must be a list'),
        ("other format", top(format="kle"), 'format "kle" is not "kt-layout"'),
        ("later version", top(version=2), "version 2 is not supported"),
        ("version as a Boolean", top(version=True), "version true is not supported"),
        ("version as a fraction", top(version=1.0), "version 1.0 is not supported"),
        ("driver with a folder", top(driver="..\\k_test.dll"), 'driver "..\\\\k_test.dll" must be a file name'),
        ("driver not a DLL", top(driver="k_test.exe"), 'driver "k_test.exe" must be a file name'),
        ("driver ending in a line end", top(driver="k_test.dll\n"), 'driver "k_test.dll\\n" must be a file name'),
        ("pitch 0", top(pitch=0), "pitch 0 is not a whole number from 1 to 65535"),
        ("a field of its own", top(colour="red"), 'unknown field "colour"'),
    ]

    def test_each_bad_layout_fails_with_its_message_and_writes_no_table(self):
        with tempfile.TemporaryDirectory() as tmp:
            for what, change, message in self.CASES:
                with self.subTest(what):
                    path = write(os.path.join(tmp, "bad.json"), variant(change))
                    out = os.path.join(tmp, "model_table.h")
                    r = run("header", path, out)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(path + ": " + ("" if message.startswith("key") else ""), r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(os.listdir(tmp), ["bad.json"], "a table was written for a bad layout")

    def test_every_problem_of_a_file_is_listed_in_one_run(self):
        doc = variant(lambda d: (key(1, scanCode=0)(d), key(2, column=300)(d), top(version=3)(d),
                                 key(4, scanCode="0xE035")(d)))
        with self.assertRaises(ktlayout.LayoutError) as caught:
            ktlayout.validate("many.json", doc)
        problems = caught.exception.problems
        self.assertEqual(len(problems), 4, caught.exception)
        self.assertTrue(problems[0].startswith("many.json: version 3"), problems)
        self.assertIn("key 4", problems[3])

    def test_two_files_that_make_one_driver_are_both_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            a = write(os.path.join(tmp, "a.json"), BASE)
            b = write(os.path.join(tmp, "b.json"), variant(top(driver="K_TEST.DLL")))
            r = run("check", a, b)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr, "%s: driver K_TEST.DLL is also made by %s\n" % (b, a))
            r = run("name", a, b)
            self.assertEqual((r.returncode, r.stdout), (1, ""))

    def test_the_schema_is_one_the_build_and_the_models_follow(self):
        import jsonschema
        with open(ktlayout.SCHEMA_PATH) as f:
            jsonschema.Draft202012Validator.check_schema(json.load(f))
        for name in sorted(f for f in os.listdir(MODELS) if f.endswith(".json")):
            with self.subTest(name):
                ktlayout.load(os.path.join(MODELS, name))
        with open(os.path.join(MODELS, "README.md")) as f:
            self.assertIn("tools/layout/layout.schema.json", f.read())


class MalformedInputEndsInAMessage(unittest.TestCase):
    """Whatever the input, the tool names the file and the problem: no traceback, never exit 0."""

    def check_message(self, r, path, message, rc=1):
        self.assertNotIn("Traceback", r.stderr)
        self.assertEqual(r.returncode, rc, r.stderr)
        self.assertIn(path, r.stderr)
        self.assertIn(message, r.stderr)

    def test_malformed_layout_files(self):
        good = json.dumps(BASE)
        cases = [
            ("a number out of range", good.replace('"height": 270', '"height": 1e400'),
             "the number 1e400 is out of range"),
            ("NaN", good.replace('"height": 270', '"height": NaN'), "NaN is not a number this file may hold"),
            ("minus infinity", good.replace('"height": 270', '"height": -Infinity'), "-Infinity is not a number"),
            ("a number of 5000 digits", good.replace('"height": 270', '"height": ' + "9" * 5000), "not valid JSON"),
            ("nested 1000 deep", '{"format": ' + "[" * 1000 + "]" * 1000 + "}", "nested more deeply"),
            ("nested 40 deep", '{"format": ' + "[" * 40 + "]" * 40 + "}", "nested more deeply than the 32"),
            ("not JSON", '{"format": "kt-layout",', "not valid JSON: Expecting"),
            ("a field twice", '{"format": "kt-layout", "format": "kt-layout"}', 'field "format" given twice'),
            ("a list", "[]", "a layout file is one JSON object"),
            ("a NUL byte", good[:10] + "\0" + good[10:], "a NUL byte at byte 11"),
            ("UTF-16", good.encode("utf-16"), "UTF-16 text; save the layout file as UTF-8"),
            ("not UTF-8", good.replace('"A"', '"\xc4"').encode("latin-1"), "is not UTF-8 text"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, content, message in cases:
                with self.subTest(what):
                    path = write(os.path.join(tmp, "bad.json"), content, "wb" if isinstance(content, bytes) else "w")
                    self.check_message(run("check", path), path, message)
            r = run("check", os.path.join(tmp, "absent.json"))
            self.check_message(r, "absent.json", "cannot read the layout file: No such file or directory")
            self.check_message(run("check", tmp), tmp, "cannot read the layout file: Is a directory")
            self.check_message(run("check", "/dev/zero", timeout=60), "/dev/zero",
                               "larger than 1048576 bytes, the limit for a layout file: refused")

    def test_a_byte_order_mark_is_accepted(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = write(os.path.join(tmp, "bom.json"), b"\xef\xbb\xbf" + json.dumps(BASE).encode(), "wb")
            r = run("name", path)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "k_test.dll\n", ""))

    def test_malformed_editor_files_and_scan_tables(self):
        cases = [
            ("a number out of range", '[[{x: 1e400}, "A"]]', "in.json: the number 1e400 is out of range"),
            ("NaN", '[[{w: NaN}, "A"]]', "in.json: NaN is not a number"),
            ("nested 1000 deep", "[" * 1000 + "]" * 1000, "in.json: nested more deeply"),
            ("nested 40 deep", "[" * 40 + "]" * 40, "in.json: nested more deeply than the 32"),
            ("a row that is a number", '[["A"], 7]', "in.json: row 1: a row is a list of legends"),
            ("a position as a text", '[[{x: "1"}, "A"]]', 'in.json: key #0 (row 0, place 0): property x "1" is not a number'),
            ("a legend that is a number", '[["A", 5]]', "in.json: key #1 (row 0, place 1): 5 is neither a legend"),
            ("the name as a number", '[{name: 5}, ["A"]]', "in.json: the metadata's name 5 is not a text"),
            ("not JSON5", '[["A"', "in.json: not valid JSON5"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            table = write(os.path.join(tmp, "codes.json"), {"A": 1})
            for what, content, message in cases:
                with self.subTest(what):
                    src = write(os.path.join(tmp, "in.json"), content)
                    self.check_message(run("kle", src, "--driver", "k_x.dll", "--scan-codes", table), src, message)
            src = write(os.path.join(tmp, "in.json"), '[["A"]]')
            for what, content, message in [
                    ("a code that is not a number", '{"A": "one"}', 'entry "A": "one" is not a scan code'),
                    ("a code of three bytes", '{"A": 65536}', 'entry "A": 65536 is not a scan code'),
                    ("a list", "[1]", "the scan-code table is one object")]:
                with self.subTest(what):
                    table = write(os.path.join(tmp, "codes.json"), content)
                    self.check_message(run("kle", src, "--driver", "k_x.dll", "--scan-codes", table), table, message)

    def test_an_output_that_cannot_be_written_is_named_and_nothing_is_left_behind(self):
        with tempfile.TemporaryDirectory() as tmp:
            layout = write(os.path.join(tmp, "in.json"), BASE)
            afile = write(os.path.join(tmp, "afile"), "")
            folder = os.path.join(tmp, "folder")
            os.mkdir(folder)
            for what, out, message in [
                    ("a folder", folder, folder + ": cannot write: it is a folder"),
                    ("below a file", os.path.join(afile, "t.h"), "t.h: cannot write: a part of its folder path is a file"),
                    ("a full device", "/dev/full", "/dev/full: cannot write: No space left on device")]:
                with self.subTest(what):
                    self.check_message(run("header", layout, out), out, message, rc=3)
                    self.assertEqual(sorted(os.listdir(tmp)), ["afile", "folder", "in.json"])
                    self.assertEqual(os.listdir(folder), [])
            # stdout a pipe whose reader has gone
            p = subprocess.Popen([sys.executable, TOOL, "name", layout], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            p.stdout.close()
            err = p.stderr.read()
            p.stderr.close()
            self.assertEqual(p.wait(), 3, err)
            self.assertEqual(err, "ktlayout.py: cannot write to stdout: Broken pipe\n")

    def test_the_command_line_answers_help_and_names_what_is_missing(self):
        for cmd in ("check", "header", "expect", "name", "kle"):
            with self.subTest(cmd):
                r = run(cmd, "--help")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("usage: ktlayout.py " + cmd, r.stdout)
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Exit status", r.stdout)
        for args, message in [
                (["kle", "x.json", "--driver"], "argument --driver: expected one argument"),
                (["kle", "x.json"], "the following arguments are required: --driver"),
                (["kle", "x.json", "--driver", "k.dll", "--legend", "12"], "a whole number from 0 to 11, not '12'"),
                (["kle", "x.json", "--driver", "k.dll", "--pitch", "0"], "argument --pitch: a whole number from 1"),
                (["kle", "x.json", "--driver", "k.dll", "--outline", "5"], "argument --outline: expected 2 arguments"),
                (["check"], "the following arguments are required: LAYOUT"),
                (["frobnicate"], "invalid choice: 'frobnicate'")]:
            with self.subTest(args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertNotIn("Traceback", r.stderr)


class GoodLayouts(unittest.TestCase):
    def test_absolute_rectangles_become_descriptors_that_place_them_back(self):
        layout = ktlayout.validate("base.json", BASE)
        self.assertEqual([k.descriptor for k in layout.keys],
                         [(0, 0, 135, 135), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0)])
        self.assertEqual([k.rect for k in layout.keys],
                         [(0, 0, 135, 135), (135, 0, 135, 135), (0, 135, 135, 135), (135, 135, 135, 135)])
        self.assertEqual(layout.zero_keys(), (True, -1, 0x0101))


# Layout editor files written for these tests: (what, file text, extra arguments, side table,
# expected (row, column, scan code, legend, rect) per key or None, expected top fields).
STEPS = ('{name: "steps"},\n'
         '[{w: 1.25}, "Ctrl", {w: 1.5}, "Alt", {x: 0.25, w: 6.25}, ""],\n'
         '[{y: 0.5, w: 2.25}, "Shift", {w: 1.75}, "Shift"]\n')
IMPORTS = [
    ("quarter steps, raw data, a pitch of 540", STEPS, [],
     {"#0": 0x1D, "#1": 0x38, "#2": 0x39, "#3": 0x2A, "#4": 0x36},
     [(0, 0, 0x1D, "Ctrl", (0, 0, 675, 540)), (0, 1, 0x38, "Alt", (675, 0, 810, 540)),
      (0, 2, 0x39, "", (1620, 0, 3375, 540)), (1, 0, 0x2A, "Shift", (0, 810, 1215, 540)),
      (1, 1, 0x36, "Shift", (1215, 810, 945, 540))],
     {"pitch": 540, "description": "steps", "outline": {"width": 4995, "height": 1350}}),
    ("the same as JSON, with --pitch 1080", "[" + STEPS.replace("{name:", '{"name":').replace("{w:", '{"w":')
     .replace("{x: 0.25, w:", '{"x": 0.25, "w":').replace("{y: 0.5, w:", '{"y": 0.5, "w":') + "]",
     ["--pitch", "1080"], {"#0": 0x1D, "#1": 0x38, "#2": 0x39, "#3": 0x2A, "#4": 0x36},
     [(0, 0, 0x1D, "Ctrl", (0, 0, 1350, 1080)), (0, 1, 0x38, "Alt", (1350, 0, 1620, 1080)),
      (0, 2, 0x39, "", (3240, 0, 6750, 1080)), (1, 0, 0x2A, "Shift", (0, 1620, 2430, 1080)),
      (1, 1, 0x36, "Shift", (2430, 1620, 1890, 1080))],
     {"pitch": 1080}),
    ("whole pitches keep 135; legends by the first non-empty position, entities decoded",
     '[["!\\n1", "\\n\\n\\n\\nF&amp;2\\nfront", "Caf&eacute;&nbsp;"]]', [], {"!": 2, "F&2": 3, "Café\xa0": 4},
     [(0, 0, 2, "!", (0, 0, 135, 135)), (0, 1, 3, "F&2", (135, 0, 135, 135)),
      (0, 2, 4, "Café\xa0", (270, 0, 135, 135))],
     {"outline": {"width": 405, "height": 135}}),
    ("--legend 1 picks the second position", '[["!\\n1", "@\\n2"]]', ["--legend", "1"], {"1": 2, "2": 3},
     [(0, 0, 2, "1", (0, 0, 135, 135)), (0, 1, 3, "2", (135, 0, 135, 135))], {}),
    ("KeyIds from matrix legends and hex legends, codes by KeyId", '[["0,0\\nEsc", "2,5\\nTab"], ["Enter\\n0x0603"]]',
     [], {"0,0": 1, "0x0205": 0x0F, "6,3": 0x1C},
     [(0, 0, 1, "Esc", (0, 0, 135, 135)), (2, 5, 0x0F, "Tab", (135, 0, 135, 135)),
      (6, 3, 0x1C, "Enter", (0, 135, 135, 135))], {}),
    ("repeated and empty legends given codes by place; a decal left out", '[["Shift", {d: true}, "logo", "", "Shift"]]',
     [], {"#0": 0x2A, "#1": 0x39, "#2": 0x36},
     [(0, 0, 0x2A, "Shift", (0, 0, 135, 135)), (0, 1, 0x39, "", (270, 0, 135, 135)),
      (0, 2, 0x36, "Shift", (405, 0, 135, 135))], {}),
    ("an unrotated cluster origin places the keys", '[[{r: 0, rx: 1, ry: 2}, "A"], ["B"]]', [], {"A": 0x1E, "B": 0x30},
     [(0, 0, 0x1E, "A", (135, 270, 135, 135)), (1, 0, 0x30, "B", (135, 405, 135, 135))], {}),
    ("a second rectangle that is the first", '[[{x2: 0, w2: 1}, "A"]]', [], {"A": 0x1E},
     [(0, 0, 0x1E, "A", (0, 0, 135, 135))], {}),
]
REFUSALS = [
    ("rotated", '[[{r: 15}, "A"]]', [], {"A": 1}, 'key #0 (row 0, "A"): a rotated key (r=15) cannot be mapped'),
    ("stepped", '[[{l: true}, "A"]]', [], {"A": 1}, 'key #0 (row 0, "A"): a stepped key (l) cannot be mapped'),
    ("ISO Enter", '[[{w: 1.25, h: 2, w2: 1.5, h2: 1, x2: -0.25}, "Enter"]]', [], {"Enter": 1},
     'key #0 (row 0, "Enter"): a key of two rectangles (h2, w2, x2) cannot be mapped'),
    ("finer than the finest step", '[[{w: 1.3333}, "A"]]', [], {"A": 1},
     "w 1.3333 key pitches is not on a step of 1/64 pitch or coarser"),
    ("a step the given pitch cannot hold", '[[{w: 1.25}, "A"]]', ["--pitch", "135"], {"A": 1},
     'key #0 (row 0, "A"): width 1.25 key pitches is not a whole number of layout units with --pitch 135 '
     "(a pitch divisible by 4 makes it whole)"),
    ("steps that need too fine a pitch", '[[{w: 0.015625}, "A", {w: 0.142857}, "B", {w: 0.090909}, "C"]]', [],
     {"A": 1, "B": 2, "C": 3}, "its positions and sizes need 665280 layout units per pitch to be whole, more than 65535"),
    ("unknown property", '[[{zz: 1}, "A"]]', [], {"A": 1}, 'unknown property "zz"'),
    ("a KeyId column above 255", '[["1,300"]]', [], {"#0": 1}, "the KeyId's column 300 is more than 255"),
    ("two keys on one KeyId", '[["A\\n0x0000", "B\\n0,0"]]', [], {"A": 1, "B": 2},
     'key #1 (row 0, "B") (KeyId 0x0000): KeyId 0x0000 (row 0, column 0) is already key #0'),
    ("two keys with one code", '[["A", "B"]]', [], {"A": 1, "#1": 1}, "scan code 0x01 is already key #0"),
]


class LayoutEditorImport(unittest.TestCase):
    def import_(self, tmp, text, extra, table):
        src = write(os.path.join(tmp, "board.txt"), text)
        codes = write(os.path.join(tmp, "codes.json"), table)
        out = os.path.join(tmp, "out.json")
        return src, out, run("kle", src, "--driver", "k_board.dll", "--scan-codes", codes, "-o", out, *extra)

    def test_editor_files_import(self):
        for what, text, extra, table, keys, fields in IMPORTS:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                src, out, r = self.import_(tmp, text, extra, table)
                self.assertEqual(r.returncode, 0, r.stderr)
                layout = ktlayout.load(out)
                self.assertEqual([(k.row, k.column, k.scan_code, k.legend, k.rect) for k in layout.keys], keys)
                with open(out, encoding="utf-8") as f:
                    doc = json.load(f)
                for name, value in fields.items():
                    self.assertEqual(doc.get(name), value, name)
                if "pitch" not in fields:
                    self.assertNotIn("pitch", doc)

    def test_other_legends_are_kept_in_the_layout_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, out, r = self.import_(tmp, '[["!\\n1\\n\\n\\nfront"]]', [], {"!": 2})
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                self.assertEqual(json.load(f)["keys"][0]["legends"], ["!", "1", "", "", "front"])

    def test_what_the_driver_cannot_hold_is_refused_with_the_key_and_the_reason(self):
        for what, text, extra, table, message in REFUSALS:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                src, out, r = self.import_(tmp, text, extra, table)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(src, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_every_key_without_a_code_and_every_unused_entry_is_listed_in_one_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, out, r = self.import_(tmp, '[["A", "B"], [{r: 10}, "C"], [{r: 0}, "D"]]', [], {"A": 1, "Esc": 2})
            self.assertEqual(r.returncode, 1)
            lines = r.stderr.splitlines()
            self.assertEqual(len(lines), 4, r.stderr)
            self.assertIn('key #2 (row 1, "C"): a rotated key', lines[0])
            self.assertIn('key #1 (row 0, "B"): no scan code: the scan-code table has none for #1, KeyId 0x0001',
                          lines[1])
            self.assertIn('key #3 (row 2, "D"): no scan code', lines[2])
            self.assertIn('codes.json: entry "Esc" names no key of ' + src, lines[3])

    def test_each_model_comes_back_from_kbdhosts_export_as_the_same_table(self):
        kbdhost, models_dir = os.environ.get("KT_KBDHOST"), os.environ.get("KT_MODELS_DIR")
        if not kbdhost or not models_dir:
            self.skipTest("KT_KBDHOST and KT_MODELS_DIR are set by CTest")
        for name in sorted(f for f in os.listdir(MODELS) if f.endswith(".json")):
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                original = ktlayout.load(os.path.join(MODELS, name))
                exported = subprocess.run(
                    shlex.split(kbdhost) + ["--driver", models_dir + "\\" + original.driver, "--legends",
                                            os.path.join(MODELS, name), "layout", "kle"],
                    capture_output=True, text=True)
                self.assertEqual(exported.returncode, 0, exported.stderr)
                src = write(os.path.join(tmp, "export.kle.json"), exported.stdout.replace("\r\n", "\n"))
                # The scan codes are not in the picture: a side table by KeyId brings them.
                table = write(os.path.join(tmp, "scan_codes.json"),
                              {"0x%04X" % k.key_id: ktlayout.scan_text(k.scan_code) for k in original.keys})
                out = os.path.join(tmp, name)
                r = run("kle", src, "--driver", original.driver, "--scan-codes", table,
                        "--outline", str(original.outline[0]), str(original.outline[1]), "-o", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                imported = ktlayout.load(out)
                self.assertEqual(ktlayout.table_header(imported).split("\n")[1:],
                                 ktlayout.table_header(original).split("\n")[1:])



class AnImportedBoardIsAModel(unittest.TestCase):
    """The build imports boards/till_front.kle (quarter steps, two Shift keys, an unmarked bar, codes by
    place) into k_imported.dll: it draws at its own pitch and types through a session."""

    @classmethod
    def setUpClass(cls):
        cls.wine_run, demo = os.environ.get("KT_WINE_RUN"), os.environ.get("KT_DEMO_BIN")
        cls.driver, cls.layout = os.environ.get("KT_IMPORTED_DRIVER"), os.environ.get("KT_IMPORTED_LAYOUT")
        if not (cls.wine_run and demo and cls.driver and cls.layout):
            raise unittest.SkipTest("KT_WINE_RUN, KT_DEMO_BIN, KT_IMPORTED_DRIVER and KT_IMPORTED_LAYOUT are set by CTest")
        # Laid out as an integrator would: the driver and its layout file beside the host and the siblings.
        cls.tmp = tempfile.mkdtemp()
        cls.bin = os.path.join(cls.tmp, "bin")
        shutil.copytree(demo, cls.bin)
        shutil.copy(cls.driver, cls.bin)
        shutil.copy(cls.layout, cls.bin)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def kbdhost(self, *args):
        r = subprocess.run([self.wine_run, os.path.join(self.bin, "kbdhost.exe"), "--driver", "k_imported.dll",
                            "--legends", "k_imported.json"] + list(args), capture_output=True, cwd=self.bin)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout.decode("utf-8")

    def test_it_draws_at_its_pitch(self):
        doc = json.loads(self.kbdhost("layout", "json"))
        layout = ktlayout.load(self.layout)
        self.assertEqual(doc["pitch"], 540)
        self.assertEqual([(k["keyId"], k["x"], k["y"], k["width"], k["height"]) for k in doc["keys"]],
                         [(k.key_id,) + k.rect for k in layout.keys])
        text = self.kbdhost("layout", "text")
        self.assertEqual(text.count("Shift"), 2, text)
        self.assertIn("<Void>", text)
        self.assertEqual(len({len(line) for line in text.splitlines()}), 1, text)
        self.assertEqual(len(text.splitlines()), 7, text)  # two rows of keys, 3 lines a pitch

    def test_it_types_through_a_session(self):
        write(os.path.join(self.bin, "till.keys"), "+Shift A -Shift B Enter\n")
        out = self.kbdhost("run", "--script", "till.keys")
        self.assertIn("Text that came out:\n  Ab  [Enter]\n", out.replace("\r\n", "\n"))


if __name__ == "__main__":
    unittest.main()
