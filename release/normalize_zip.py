#!/usr/bin/env python3
"""Rewrites a ZIP archive so that its bytes depend only on the files in it:
  normalize_zip.py IN.zip OUT.zip
the entries in name order, each dated SOURCE_DATE_EPOCH (UTC; 1980-01-01 without it, the
earliest a ZIP entry holds), with its Unix mode and no extra fields (which would carry
the builder's user and group and the files' times), deflated at level 9. A folder that
CPack writes once per component (CMake 3.25 does, 3.31 does not) becomes one entry; a file
name that stands twice is refused, since the archive could not say which one is meant.
"""
import os
import sys
import time
import zipfile


def main(source, target):
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(source) as zin:
        entries, seen = [], set()
        for info in sorted(zin.infolist(), key=lambda i: i.filename):
            if info.filename in seen:
                if info.is_dir():
                    continue
                sys.exit("normalize_zip.py: %s holds %s twice" % (source, info.filename))
            seen.add(info.filename)
            entries.append(info)
        write(zin, entries, target, stamp)
    os.replace(target + ".tmp", target)


def write(zin, entries, target, stamp):
    with zipfile.ZipFile(target + ".tmp", "w") as zout:
        for info in entries:
            entry = zipfile.ZipInfo(info.filename, date_time=stamp)
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = info.external_attr & 0xFFFF0010
            if info.is_dir():
                zout.writestr(entry, b"")
            else:
                entry.compress_type = zipfile.ZIP_DEFLATED
                zout.writestr(entry, zin.read(info), compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
