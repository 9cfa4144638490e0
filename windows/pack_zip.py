#!/usr/bin/env python3
"""pack_zip.py: packs the Windows programs into one zip. Python's zipfile marks non-ASCII names as
UTF-8, so 使用说明.txt unpacks under its own name in Windows Explorer whatever the code page."""
import argparse
import os
import zipfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--output", required=True)
    ap.add_argument("--folder", required=True, help="the one folder the zip unpacks into")
    ap.add_argument("--file", action="append", default=[])
    ap.add_argument("--licences", required=True, help="folder of licence texts, packed as licenses/")
    args = ap.parse_args()
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    partial = args.output + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for path in args.file:
            z.write(path, args.folder + "/" + os.path.basename(path))
        for name in sorted(os.listdir(args.licences)):
            z.write(os.path.join(args.licences, name), args.folder + "/licenses/" + name)
    os.replace(partial, args.output)


if __name__ == "__main__":
    main()
