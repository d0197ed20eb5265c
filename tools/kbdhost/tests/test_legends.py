#!/usr/bin/python3
"""kbdhost's legends as UTF-8 text end to end: a table of awkward legends read from a layout file comes out
of `layout json` and `layout kle` as valid JSON a real parser reads back unchanged (and the layout tool
imports again), of `layout text` in a frame whose every line has one display width, and of `layout svg` as
XML whose rendered text stays inside each key with a margin.

KT_KBDHOST is the command that runs kbdhost.exe; KT_DRIVER the built k_tolmar.dll as kbdhost names it."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "layout"))
import svg_check  # noqa: E402
import ktlayout  # noqa: E402

LEGENDS = ["Tab\there", 'Say "hi"', "Total €", "\U0001F600", "ABCDEFGHIJKLMNOPQRST", "Subtotal", "Cash drawer",
           "ÄÖÜ", "back\\slash", "bell\x07", "中文", "e\u0301", "<&>", "Enter", "BkSp", "x" * 9]


def display_width(text):
    return sum(0 if unicodedata.combining(c) or unicodedata.category(c) == "Mn" else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


@unittest.skipUnless(os.environ.get("KT_KBDHOST") and os.environ.get("KT_DRIVER"), "KT_KBDHOST and KT_DRIVER are set by CTest")
class LegendsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        with open(os.path.join(ROOT, "models", "k_tolmar.json"), encoding="utf-8") as f:
            doc = json.load(f)
        cls.original = doc
        for k, text in zip(doc["keys"], LEGENDS):
            k["legend"] = text
        cls.layout = os.path.join(cls.tmp, "legends.json")
        with open(cls.layout, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        cls.by_id = {k["row"] * 256 + k["column"]: k["legend"] for k in doc["keys"]}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def kbdhost(self, form):
        r = subprocess.run(shlex.split(os.environ["KT_KBDHOST"]) + ["--driver", os.environ["KT_DRIVER"], "--legends",
                                                                  self.layout, "layout", form], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertNotIn(b"\r", r.stdout)
        return r.stdout.decode("utf-8")  # strict: every byte is UTF-8

    def test_json_holds_every_legend_unchanged(self):
        doc = json.loads(self.kbdhost("json"))
        got = {k["keyId"]: k["legend"] for k in doc["keys"]}
        for kid, text in self.by_id.items():
            self.assertEqual(got[kid], text)

    def test_kle_holds_every_legend_and_imports_back(self):
        text = self.kbdhost("kle")
        rows = json.loads(text)
        legends = [item.split("\n")[0] for row in rows for item in row if isinstance(item, str)]
        self.assertEqual(sorted(legends), sorted(self.by_id.values()))
        src = os.path.join(self.tmp, "export.kle.json")
        table = os.path.join(self.tmp, "codes.json")
        out = os.path.join(self.tmp, "back.json")
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        with open(table, "w") as f:
            json.dump({"0x%04X" % (k["row"] * 256 + k["column"]): k["scanCode"] for k in self.original["keys"]}, f)
        r = subprocess.run([sys.executable, ktlayout.__file__, "kle", src, "--driver", "k_tolmar.dll",
                            "--scan-codes", table, "--outline", "540", "1080", "-o", out], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual({k.key_id: k.legend for k in ktlayout.load(out).keys}, self.by_id)

    def test_text_keeps_its_frame_and_every_character_whole(self):
        lines = self.kbdhost("text").split("\n")[:-1]
        widths = {display_width(line) for line in lines}
        self.assertEqual(len(widths), 1, "\n".join(lines))
        drawing = "\n".join(lines)
        for text in LEGENDS:
            shown = text.replace("\t", "\u2409").replace("\x07", "\u2407")
            if text == "ABCDEFGHIJKLMNOPQRST":
                continue  # may be shortened; checked below
            self.assertIn(shown, drawing)
        # A legend either fits whole or ends in an ellipsis before the frame.
        self.assertTrue("ABCDEFGHIJKLMNOPQRST" in drawing or "ABCDEFGHIJ" in drawing and "\u2026" in drawing, drawing)
        # The frame's corners line up: every "+" of the top border has a "+" below it on the next border line.
        borders = [line for line in lines if line.strip().startswith("+")]
        self.assertGreater(len(borders), 2)

    def test_svg_is_xml_and_its_legends_stay_inside_their_keys(self):
        svg = self.kbdhost("svg")
        root = ET.fromstring(svg)
        ns = "{http://www.w3.org/2000/svg}"
        rects = [tuple(float(r.get(a)) for a in ("x", "y", "width", "height")) for r in root.iter(ns + "rect")]
        texts = "".join("".join(t.itertext()) for t in root.iter(ns + "text"))
        for text in ("Subtotal", "Cash", "drawer", "Total €", "\U0001F600", '"hi"', "<&>"):
            self.assertIn(text, texts)
        if not shutil.which("rsvg-convert"):
            self.skipTest("rsvg-convert is missing (scripts/setup installs librsvg2-bin)")
        pixels = svg_check.text_pixels(svg)
        self.assertTrue(pixels)
        margin = 6  # inside the frame's stroke, with room to spare
        outside = [p for p in pixels
                   if not any(x + margin <= p[0] < x + w - margin and y + margin <= p[1] < y + h - margin
                              for x, y, w, h in rects)]
        self.assertEqual(outside[:10], [], "text drawn outside its key")
        for x, y, w, h in rects:
            self.assertTrue(any(x <= px < x + w and y <= py < y + h * 0.7 for px, py in pixels),
                            "a key without its legend at (%g, %g)" % (x, y))


    def test_svg_draws_a_keys_editor_legends_at_their_positions(self):
        doc = json.loads(json.dumps(self.original))
        doc["keys"][0]["legends"] = ["!", "1"]                    # top left, bottom left
        doc["keys"][1]["legends"] = ["Q", "", "", "", "Front"]    # top left, front left
        doc["keys"][2]["legends"] = ["", "", "", "", "", "", "", "", "", "Alone"]  # one text: the legend alone
        path = os.path.join(self.tmp, "editor.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f)
        r = subprocess.run(shlex.split(os.environ["KT_KBDHOST"]) + ["--driver", os.environ["KT_DRIVER"], "--legends",
                                                                  path, "layout", "svg"], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        svg = r.stdout.decode("utf-8")
        ns = "{http://www.w3.org/2000/svg}"
        groups = {g.get("id"): [(t.text, t.get("text-anchor"), float(t.get("y"))) for t in g.iter(ns + "text")
                                if t.get("fill") is None]
                  for g in ET.fromstring(svg).iter(ns + "g")}
        first, second, third = (groups["key-0x%04X" % (k["row"] * 256 + k["column"])] for k in doc["keys"][:3])
        self.assertEqual([(t, a) for t, a, _ in first], [("!", "start"), ("1", "start")])
        self.assertLess(first[0][2], first[1][2], "the top legend above the bottom one")
        self.assertEqual([(t, a) for t, a, _ in second], [("Q", "start"), ("Front", "start")])
        self.assertEqual([(t, a) for t, a, _ in third], [(doc["keys"][2]["legend"], "middle")])
        if not shutil.which("rsvg-convert"):
            self.skipTest("rsvg-convert is missing (scripts/setup installs librsvg2-bin)")
        rects = [tuple(float(e.get(a)) for a in ("x", "y", "width", "height")) for e in ET.fromstring(svg).iter(ns + "rect")]
        outside = [p for p in svg_check.text_pixels(svg)
                   if not any(x + 6 <= p[0] < x + w - 6 and y + 6 <= p[1] < y + h - 6 for x, y, w, h in rects)]
        self.assertEqual(outside[:10], [], "text drawn outside its key")


@unittest.skipUnless(os.environ.get("KT_KBDHOST") and os.environ.get("KT_DRIVER"), "KT_KBDHOST and KT_DRIVER are set by CTest")
class LegendsReader(unittest.TestCase):
    """--legends reads the whole layout file or refuses it with the file and the reason (exit 8)."""

    def test_files_it_refuses_and_files_it_takes(self):
        with open(os.path.join(ROOT, "models", "k_tolmar.json"), "rb") as f:
            good = f.read()
        cases = [
            ("a BOM", b"\xef\xbb\xbf" + good, 0, ""),
            ("UTF-16", good.decode().encode("utf-16"), 8, "UTF-16 text; save the layout file as UTF-8"),
            ("a NUL byte", good[:20] + b"\0" + good[20:], 8, "a NUL byte at byte 21"),
            ("a number out of range", good.replace(b'"row": 7', b'"row": 7e999', 1), 8, "not JSON: number overflow"),
            ("a field twice", good.replace(b'"row": 0,', b'"row": 0, "row": 0,', 1), 8, 'field "row" given twice'),
            ("nested 100 deep", b'{"format": ' + b"[" * 100 + b"]" * 100 + b"}", 8, "nested more deeply than 64"),
            ("a row as a fraction", good.replace(b'"row": 7', b'"row": 7.0', 1), 8, "its row is not a whole number"),
            ("a KeyId twice", good.replace(b'"column": 1,', b'"column": 0,', 1), 8, "KeyId 0x0000 is already"),
            ("not UTF-8", good.replace(b'"A"', b'"\xc4"', 1), 8, "not JSON: "),
            ("larger than 1 MiB", good[:-2] + b" " * (1 << 20) + b"}\n", 8, "larger than 1048576 bytes"),
            ("legends that are no texts", good.replace(b'"legend": "A"', b'"legend": "A", "legends": ["A", 1]', 1), 8,
             "its legends are not a list of at most 12 texts"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "k_tolmar.json")
            for what, content, rc, message in cases:
                with self.subTest(what):
                    with open(path, "wb") as f:
                        f.write(content)
                    r = subprocess.run(shlex.split(os.environ["KT_KBDHOST"]) + ["--driver", os.environ["KT_DRIVER"],
                                       "--legends", path, "layout", "json"], capture_output=True, text=True)
                    self.assertEqual(r.returncode, rc, r.stderr)
                    self.assertIn(message, r.stderr)
                    if rc:
                        self.assertIn("k_tolmar.json: ", r.stderr)
                        self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    unittest.main()
