#!/usr/bin/env python3
"""The layout tool as the build runs it: bad layouts stop it with a message naming the file, the key and
the problem, and leave no table behind; layouts from the layout editor come back as the same table.

With KT_KBDHOST set (the command that runs kbdhost.exe, e.g. "wine-run Z:\\...\\kbdhost.exe") and
KT_MODELS_DIR (the folder of the built drivers), the round trip starts from `kbdhost layout kle`."""

import copy
import json
import os
import shlex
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


def run(*args, env=None):
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True, env=env)


class BadLayoutsStopTheBuild(unittest.TestCase):
    # (what is wrong, the change, what the message must say)
    CASES = [
        ("duplicate KeyId", key(2, column=0), 'key 2 (KeyId 0x0000, "B"): KeyId 0x0000 (row 0, column 0) is already key 1'),
        ("column above 255", key(2, column=256), 'key 2 (KeyId 0x0100, "B"): column 256 is not a whole number from 0 to 255'),
        ("negative column", key(2, column=-1), "column -1 is not a whole number from 0 to 255"),
        ("negative row", key(3, row=-1), "row -1 is not a whole number from 0 to"),
        ("row as a fraction", key(3, row=1.0), "row 1.0 is not a whole number"),
        ("overlap", key(2, offsetX=-10), 'key 2 (KeyId 0x0001, "B"): its rectangle (125, 0) 135 x 135 overlaps key 1'),
        ("overlap of absolute rectangles", key(4, x=100), 'key 4 (KeyId 0x0101, "D"): its rectangle (100, 135) 135 x 135 overlaps key 3'),
        ("outside the outline", key(4, width=140), 'key 4 (KeyId 0x0101, "D"): its rectangle (135, 135) 140 x 135 lies outside the keyboard'),
        ("above the outline", key(1, offsetY=-1), "lies outside the keyboard's outline 270 x 270"),
        ("no size", key(1, width=0), "key 1 (KeyId 0x0000, \"A\"): its rectangle has no area (0 x 135)"),
        ("absolute without a size", key(3, height=0), "an absolute rectangle needs a positive width and height"),
        ("scan code 0", key(1, scanCode=0), "scanCode 0x0 is neither one byte (0x01 to 0xFF) nor a two-byte sequence"),
        ("scan code of three bytes", key(1, scanCode="0x10000"), "scanCode 0x10000 is neither one byte"),
        ("scan code without 0x", key(1, scanCode="E035"), 'scanCode "E035" is neither a number nor a "0x.." hex text'),
        ("scan code as a Boolean", key(1, scanCode=True), "scanCode true is neither a number"),
        ("missing legend", key(2, legend=None), 'key 2 (KeyId 0x0001): missing field "legend"'),
        ("missing height", key(2, height=None), 'missing field "height"'),
        ("missing scan code", key(3, scanCode=None), 'key 3 (KeyId 0x0100, "C"): missing field "scanCode"'),
        ("both rectangle forms", key(3, offsetX=0), "give either offsetX, offsetY, width, height or x, y, width, height"),
        ("misspelt field", key(2, legnd="B"), 'unknown field "legnd"'),
        ("missing outline", top(outline=None), 'missing field "outline"'),
        ("no keys", top(keys=[]), '"keys" must be a list of at least one key'),
        ("other format", top(format="kle"), '"format" is "kle", not "kt-layout"'),
        ("later version", top(version=2), '"version" 2 is not supported'),
        ("driver with a folder", top(driver="..\\k_test.dll"), '"driver" must be a file name'),
        ("driver not a DLL", top(driver="k_test.exe"), '"driver" must be a file name'),
    ]

    def test_each_bad_layout_fails_with_its_message_and_writes_no_table(self):
        with tempfile.TemporaryDirectory() as tmp:
            for what, change, message in self.CASES:
                with self.subTest(what):
                    path = os.path.join(tmp, "bad.json")
                    out = os.path.join(tmp, "model_table.h")
                    with open(path, "w") as f:
                        json.dump(variant(change), f)
                    r = run("header", path, out)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(path + ": ", r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertFalse(os.path.exists(out), "a table was written for a bad layout")

    def test_text_that_is_not_a_layout_names_the_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            for what, text, message in [
                    ("not JSON", '{"format": "kt-layout",', "not valid JSON"),
                    ("a field twice", '{"format": "kt-layout", "format": "kt-layout"}', 'field "format" given twice'),
                    ("a list", "[]", "a layout file is one JSON object")]:
                with self.subTest(what):
                    path = os.path.join(tmp, "bad.json")
                    with open(path, "w") as f:
                        f.write(text)
                    r = run("check", path)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(path + ": " + message, r.stderr)
            r = run("check", os.path.join(tmp, "absent.json"))
            self.assertEqual(r.returncode, 1)
            self.assertIn("absent.json: cannot read", r.stderr)

    def test_every_problem_of_a_file_is_listed(self):
        doc = variant(lambda d: (key(1, scanCode=0)(d), key(2, column=300)(d)))
        with self.assertRaises(ktlayout.LayoutError) as caught:
            ktlayout.validate("two.json", doc)
        self.assertEqual(len(caught.exception.problems), 2, caught.exception)


class GoodLayouts(unittest.TestCase):
    def test_absolute_rectangles_become_descriptors_that_place_them_back(self):
        layout = ktlayout.validate("base.json", BASE)
        self.assertEqual([k.descriptor for k in layout.keys],
                         [(0, 0, 135, 135), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0)])
        self.assertEqual([k.rect for k in layout.keys],
                         [(0, 0, 135, 135), (135, 0, 135, 135), (0, 135, 135, 135), (135, 135, 135, 135)])
        self.assertEqual(layout.zero_keys(), (True, -1, 0x0101))


def write_json(path, doc):
    with open(path, "w") as f:
        json.dump(doc, f)


class LayoutEditorImport(unittest.TestCase):
    def test_positions_sizes_and_legend_positions_map_to_a_layout(self):
        # Legend positions: 0 the legend, 1 the KeyId (here on one key only), 2 the scan code.
        kle = [{"name": "pad"},
               ["7\n\n0x47", {"x": 1, "w": 2}, "8\n\n0x48"],
               [{"y": 1, "h": 2}, "Enter\n0x0105\n0x1C", {"a": 4}, "0\n\n0x52"]]
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "pad.kle.json")
            write_json(src, kle)
            out = os.path.join(tmp, "pad.json")
            r = run("kle", src, "--driver", "k_pad.dll", "-o", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            layout = ktlayout.load(out)
            self.assertEqual([(k.row, k.column, k.scan_code, k.legend, k.rect) for k in layout.keys], [
                (0, 0, 0x47, "7", (0, 0, 135, 135)),
                (0, 1, 0x48, "8", (270, 0, 270, 135)),
                (1, 5, 0x1C, "Enter", (0, 270, 135, 270)),
                (1, 1, 0x52, "0", (135, 270, 135, 135)),
            ])
            self.assertEqual(layout.outline, (540, 540))

    def test_what_a_rectangle_cannot_hold_is_refused(self):
        cases = [
            ("rotated", [[{"r": 15}, "A\n\n0x1E"]], "a rotated key (r=15) cannot be mapped"),
            ("rotation origin", [[{"rx": 1}, "A\n\n0x1E"]], "a rotated key (rx=1)"),
            ("stepped", [[{"l": True}, "A\n\n0x1E"]], "a stepped key (l) cannot be mapped"),
            ("two rectangles", [[{"w2": 1.5}, "A\n\n0x1E"]], "a key of two rectangles (w2) cannot be mapped"),
            ("decal", [[{"d": True}, "A\n\n0x1E"]], "a decal (d) is not a key"),
            ("a third of a pitch", [[{"w": 1.3333}, "A\n\n0x1E"]], "is not a whole number of layout units"),
            ("no scan code", [["A"]], 'key 1 ("A"): no scan code'),
            ("bad KeyId", [["A\nrow1\n0x1E"]], 'legend position 1 "row1" is not a KeyId'),
            ("two keys on one place", [["A\n0x0000\n0x1E", "B\n0x0000\n0x30"]], "is already key 1"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, kle, message in cases:
                with self.subTest(what):
                    src = os.path.join(tmp, "in.json")
                    out = os.path.join(tmp, "out.json")
                    write_json(src, kle)
                    r = run("kle", src, "--driver", "k_x.dll", "-o", out)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertIn(src, r.stderr)
                    self.assertFalse(os.path.exists(out))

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
                src = os.path.join(tmp, "export.kle.json")
                with open(src, "w") as f:
                    f.write(exported.stdout.replace("\r\n", "\n"))
                # The scan codes are not in the picture: a side table by KeyId brings them.
                table = os.path.join(tmp, "scan_codes.json")
                write_json(table, {"0x%04X" % k.key_id: ktlayout.scan_text(k.scan_code) for k in original.keys})
                out = os.path.join(tmp, name)
                r = run("kle", src, "--driver", original.driver, "--scan-codes", table,
                        "--outline", str(original.outline[0]), str(original.outline[1]), "-o", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                imported = ktlayout.load(out)
                self.assertEqual(ktlayout.table_header(imported).split("\n")[1:],
                                 ktlayout.table_header(original).split("\n")[1:])


if __name__ == "__main__":
    unittest.main()
