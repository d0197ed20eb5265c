#!/usr/bin/env python3
"""Reads 32-bit PE images (DLLs) for the benchmark's build.

  pe_tool.py mirror DLLTOOL AR DLL OUT_DIR
      Writes what an otherwise empty DLL needs to bind exactly DLL's imports:
      OUT_DIR/imports.S (one reference per imported name) and OUT_DIR/libmirror.a
      (one import library for them all, made with DLLTOOL and AR).
  pe_tool.py bases FILE...
      Prints "BASE END FILE" (preferred image base and end, hexadecimal) for
      every FILE that is a PE image, sorted by base; other files are skipped.
  pe_tool.py overlaps BASE SIZE FILE...
      Prints the images among FILE whose preferred range meets BASE..BASE+SIZE;
      exits 1 if there is any.
"""
import os
import struct
import subprocess
import sys


class PeError(Exception):
    pass


class Image:
    """The headers and sections of a PE file, read from disk (not loaded)."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if len(d) < 0x40 or d[:2] != b"MZ":
            raise PeError("not an MZ executable")
        (pe,) = struct.unpack_from("<I", d, 0x3C)
        if pe + 24 > len(d) or d[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE header")
        (self.machine, nsections, _, _, _, opt_size, _) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        (magic,) = struct.unpack_from("<H", d, opt)
        if magic == 0x10B:  # PE32
            (self.image_base,) = struct.unpack_from("<I", d, opt + 28)
            dirs = opt + 96
        elif magic == 0x20B:  # PE32+
            (self.image_base,) = struct.unpack_from("<Q", d, opt + 24)
            dirs = opt + 112
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        self.pe32 = magic == 0x10B
        (self.size_of_image,) = struct.unpack_from("<I", d, opt + 56)
        (ndirs,) = struct.unpack_from("<I", d, dirs - 4)
        self.directories = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(min(ndirs, 16))]
        self.sections = []
        sec = opt + opt_size
        for i in range(nsections):
            _, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, sec + 40 * i)
            self.sections.append((va, max(vsize, raw_size), raw_ptr, raw_size))

    def offset(self, rva):
        for va, size, raw_ptr, raw_size in self.sections:
            if va <= rva < va + size and rva - va < raw_size:
                return raw_ptr + rva - va
        raise PeError("address 0x%x lies in no section's file data" % rva)

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def cstring(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii")

    def imports(self):
        """[(dll, [name or #ordinal, ...]), ...] in import directory order."""
        if not self.pe32:
            raise PeError("imports are read from 32-bit images only")
        rva, size = self.directories[1] if len(self.directories) > 1 else (0, 0)
        out = []
        if rva == 0:
            return out
        while True:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if name == 0:
                return out
            names = []
            thunk = lookup or first
            while True:
                entry = self.u32(thunk)
                if entry == 0:
                    break
                if entry & 0x80000000:
                    names.append("#%d" % (entry & 0xFFFF))
                else:
                    names.append(self.cstring(entry + 2))  # past the hint
                thunk += 4
            out.append((self.cstring(name), names))
            rva += 20


def mirror(dlltool, ar, dll, out):
    libs = Image(dll).imports()
    if not any(names for _, names in libs):
        raise PeError("no imports found")
    os.makedirs(out, exist_ok=True)
    lines = ["# Generated from the import tables of %s: one reference per imported name." % os.path.basename(dll),
             '        .section .rdata,"dr"', "        .p2align 2"]
    script = ["CREATE %s" % os.path.join(out, "libmirror.a")]
    for i, (lib, names) in enumerate(libs, 1):
        stem = "imp%02d" % i
        base = os.path.join(out, stem)
        with open(base + ".def", "w", newline="\n") as f:
            f.write("LIBRARY %s\nEXPORTS\n" % lib)
            for n in names:
                if n.startswith("#"):
                    raise PeError("%s is imported by ordinal (%s); the mirror binds names only" % (lib, n))
                f.write(n + "\n")
                lines.append("        .long   __imp__" + n)
        subprocess.run([dlltool, "-d", base + ".def", "-l", base + ".a", "--temp-prefix", stem], check=True)
        script.append("ADDLIB %s.a" % base)
    script += ["SAVE", "END", ""]
    with open(os.path.join(out, "imports.S"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    lib = os.path.join(out, "libmirror.a")
    if os.path.exists(lib):
        os.remove(lib)
    subprocess.run([ar, "-M"], input="\n".join(script), text=True, check=True)


def ranges(files):
    found = []
    for path in files:
        try:
            img = Image(path)
        except (OSError, PeError, struct.error):
            continue
        found.append((img.image_base, img.image_base + img.size_of_image, path))
    return sorted(found)


def main(argv):
    usage = __doc__.split("\n\n", 1)[1]
    if len(argv) >= 2 and argv[1] == "mirror" and len(argv) == 6:
        try:
            mirror(*argv[2:])
        except (OSError, PeError, struct.error, ValueError, subprocess.CalledProcessError) as e:
            sys.stderr.write("pe_tool: %s: %s\n" % (argv[4], e))
            return 1
        return 0
    if len(argv) >= 2 and argv[1] == "bases":
        for base, end, path in ranges(argv[2:]):
            print("%08x %08x %s" % (base, end, path))
        return 0
    if len(argv) >= 5 and argv[1] == "overlaps":
        try:
            lo, size = int(argv[2], 0), int(argv[3], 0)
        except ValueError:
            sys.stderr.write("pe_tool: BASE and SIZE must be numbers, got %s %s\n" % (argv[2], argv[3]))
            return 2
        hits = [(b, e, p) for b, e, p in ranges(argv[4:]) if b < lo + size and lo < e]
        for base, end, path in hits:
            print("%08x %08x %s" % (base, end, path))
        return 1 if hits else 0
    sys.stderr.write("usage:\n" + usage)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
