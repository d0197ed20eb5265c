"""Renders kbdhost's SVG with rsvg-convert and finds where its text is drawn: the pixels that change
when the <text> elements are left out."""

import re
import struct
import subprocess
import tempfile
import os
import zlib


def png_pixels(data):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA or RGB PNG without interlacing."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG form"
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        f, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                cur[i] = (cur[i] + a) & 0xFF
            elif f == 2:
                cur[i] = (cur[i] + b) & 0xFF
            elif f == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(cur))
        prev = cur
    return width, height, bpp, rows


def render(svg_text):
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "k.svg"), os.path.join(tmp, "k.png")
        with open(src, "w", encoding="utf-8") as f:
            f.write(svg_text)
        subprocess.run(["rsvg-convert", "-o", out, src], check=True, capture_output=True)
        with open(out, "rb") as f:
            return png_pixels(f.read())


def text_pixels(svg_text):
    """The picture's origin (viewBox x, y) and the set of (x, y) pixels that its text elements change."""
    ox, oy = (float(v) for v in re.search(r'viewBox="(\S+) (\S+) ', svg_text).groups())
    w, h, bpp, full = render(svg_text)
    _, _, _, blank = render(re.sub(r"<text\b[^>]*>.*?</text>", "", svg_text, flags=re.S))
    changed = set()
    for y in range(h):
        a, b = full[y], blank[y]
        if a != b:
            for x in range(w):
                if a[x * bpp:(x + 1) * bpp] != b[x * bpp:(x + 1) * bpp]:
                    changed.add((x + ox, y + oy))
    return changed
