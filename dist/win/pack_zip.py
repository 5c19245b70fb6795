#!/usr/bin/env python3
"""Packs the Windows edition's folder into its zip, the same bytes from the
same files: entries in the order given, each dated DATE (YYYY-MM-DD), with
fixed attributes and no extra fields (times of access, owners).

    pack_zip.py OUT.zip DATE BASE FILE...   (FILE relative to BASE)
"""
import os
import sys
import zipfile


def main():
    out, date, base, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    stamp = tuple(int(part) for part in date.split("-")) + (0, 0, 0)
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in files:
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: attributes as Windows reads them
            info.external_attr = 0x20  # archive bit, nothing else
            with open(os.path.join(base, name), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
