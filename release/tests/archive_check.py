#!/usr/bin/env python3
"""Checks the release archives and unpacks the first into an empty folder:
  archive_check.py SHIP.zip DEBUG.zip FOLDER
SHIP.zip must hold the layout an integrator ships (bin/ with the drivers, the GCC runtime,
the reference libraries and kbdhost.exe; include/; lib/ with both import library kinds,
the .def files and the CMake package; the README, the changelog and the licences), its
entries in name order; every PE file in it stripped (no debug section, no symbol table)
and carrying a gnu-debuglink that DEBUG.zip answers with a file of that name, beside it,
whose CRC matches. FOLDER must not exist or be empty; SHIP.zip is unpacked there.
"""
import os
import struct
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import pe_tool  # noqa: E402

problems = []


def problem(text):
    problems.append(text)
    print("problem: " + text)


def section_table(image):
    d = image.data
    (pe,) = struct.unpack_from("<I", d, 0x3C)
    _, nsections, _, symbols, nsymbols, opt_size, _ = struct.unpack_from("<HHIIIHH", d, pe + 4)
    sec = pe + 24 + opt_size
    out = {}
    for i in range(nsections):
        name, _, _, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, sec + 40 * i)
        name = name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/"):  # a long name, in the string table after the symbols
            strings = symbols + 18 * nsymbols
            offset = strings + int(name[1:])
            name = d[offset:d.index(b"\0", offset)].decode("ascii", "replace")
        out[name] = d[raw_ptr:raw_ptr + raw_size]
    return out, nsymbols


def main(ship_path, debug_path, folder):
    if os.path.exists(folder) and os.listdir(folder):
        problem("%s is not empty" % folder)
        return 1
    ship = zipfile.ZipFile(ship_path)
    debug = zipfile.ZipFile(debug_path)
    names = [i.filename for i in ship.infolist()]
    if names != sorted(names):
        problem("the entries of %s are not in name order" % os.path.basename(ship_path))
    for zip_path, entries in ((ship_path, names), (debug_path, [i.filename for i in debug.infolist()])):
        if len(set(entries)) != len(entries):
            problem("%s holds an entry twice" % os.path.basename(zip_path))
    files = set(n for n in names if not n.endswith("/"))
    required = ["bin/k_tolmar.dll", "bin/k_numpad.dll", "bin/libstdc++-6.dll", "bin/libgcc_s_dw2-1.dll",
                "bin/libwinpthread-1.dll", "bin/MODREG.DLL", "bin/KEYLINE.DLL", "bin/KEYSYNTH.DLL",
                "bin/DRVCONF.DLL", "bin/FAULTS32.DLL", "bin/KEYLINE.INI", "bin/demo.keys", "bin/kbdhost.exe",
                "include/k_tolmar.h", "lib/libk_tolmar.a", "lib/k_tolmar.lib", "lib/k_tolmar.def",
                "lib/libk_numpad.a", "lib/k_numpad.lib", "lib/k_numpad.def",
                "lib/cmake/k_tolmar/k_tolmarConfig.cmake", "lib/cmake/k_tolmar/k_tolmarConfigVersion.cmake",
                "README.md", "CHANGELOG.md"]
    for name in required:
        if name not in files:
            problem("%s is not in the archive" % name)
    if not any(n.startswith("licences/") for n in files):
        problem("no licence text in licences/")
    for name in sorted(files):
        if name.endswith(".debug"):
            problem("%s belongs in the debug archive" % name)
    debug_files = {i.filename: i for i in debug.infolist() if not i.filename.endswith("/")}
    pe_files = 0
    for name in sorted(files):
        data = ship.read(name)
        if data[:2] != b"MZ":
            continue
        pe_files += 1
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            sections, nsymbols = section_table(pe_tool.Image(f.name))
        debug_sections = [s for s in sections if s.startswith(".debug") or s.startswith(".zdebug")]
        if debug_sections or nsymbols:
            problem("%s is not stripped (%s, %d symbols)" % (name, " ".join(debug_sections) or "no debug section", nsymbols))
        link = sections.get(".gnu_debuglink")
        if link is None:
            problem("%s has no gnu-debuglink" % name)
            continue
        target = link[:link.index(b"\0")].decode("ascii")
        (crc,) = struct.unpack_from("<I", link, (len(target) + 4) & ~3)
        partner = os.path.dirname(name) + "/" + target
        if partner not in debug_files:
            problem("%s links to %s, which the debug archive lacks" % (name, partner))
        elif zlib.crc32(debug.read(partner)) & 0xFFFFFFFF != crc:
            problem("%s: the CRC of %s in the debug archive differs from its debug link's" % (name, partner))
    if pe_files == 0:
        problem("no PE file in the archive")
    ship.extractall(folder)
    for info in ship.infolist():  # the executable bits, which extractall leaves out
        mode = info.external_attr >> 16
        if mode:
            os.chmod(os.path.join(folder, info.filename), mode & 0o777)
    print("%d files, %d PE files checked; %d debug files" % (len(files), pe_files, len(debug_files)))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
