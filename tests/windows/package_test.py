#!/usr/bin/env python3
"""package_test.py: the Windows zip as a user gets it: one folder with both programs, the guide
and the licence texts; each program stands alone (it needs no DLL that Windows does not have, and
the zip carries none), the guide names every library linked into them with its licence and its
text's file, each program declares itself able to take paths past 260 characters, and runs from
the unpacked folder."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# DLLs that every Windows 10 has; anything else would have to travel beside the .exe.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "comctl32.dll",
               "comdlg32.dll", "msvcrt.dll", "ole32.dll", "bcrypt.dll", "ws2_32.dll", "crypt32.dll"}
# Every library linked into the programs: its licence text in licenses/, and how the guide names
# it and its licence.
LIBRARIES = {
    "libzip.txt": ("libzip", "BSD 3 条款许可证"),
    "zlib.txt": ("zlib", "zlib 许可证"),
    "libdeflate.txt": ("libdeflate", "MIT 许可证"),
    "expat.txt": ("expat", "MIT 许可证"),
    "pugixml.txt": ("pugixml", "MIT 许可证"),
    "cairo.txt": ("cairo", "LGPL 2.1 或 MPL 1.1"),
    "pixman.txt": ("pixman", "MIT 许可证"),
    "freetype.txt": ("FreeType", "FreeType 许可证"),
    "libpng.txt": ("libpng", "PNG Reference Library License"),
    "curl.txt": ("libcurl", "curl 许可证"),
    "nettle.txt": ("nettle", "LGPL 3"),
    "qpdf.txt": ("qpdf", "Apache 许可证 2.0"),
    "libjpeg-turbo.txt": ("libjpeg-turbo", "IJG 许可证和 BSD 3 条款许可证"),
    "cli11.txt": ("CLI11", "BSD 3 条款许可证"),
    "mingw-w64.txt": ("mingw-w64 运行库", "Zope 公共许可证 2.1"),
    "gcc-runtime.txt": ("GCC 运行库（libstdc++、libgcc）", "GPL 3 附 GCC 运行库例外"),
}
LICENCES = set(LIBRARIES)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--objdump", required=True)
    args = ap.parse_args()
    folder = "xlsx-header-repeat-%s/" % args.version
    problems = []
    with zipfile.ZipFile(args.zip) as z:
        names = set(z.namelist())
        wanted = {folder + n for n in ("xlsx-header-repeat.exe", "xlsx-header-repeat-cli.exe", "使用说明.txt")}
        wanted |= {folder + "licenses/" + n for n in LICENCES}
        if names != wanted:
            problems.append("contents differ: missing %s, extra %s" % (sorted(wanted - names), sorted(names - wanted)))
        guide = z.read(folder + "使用说明.txt") if folder + "使用说明.txt" in names else b""
        # Notepad on older Windows needs the BOM to read UTF-8, and lines end in CRLF there.
        if not guide.startswith(b"\xef\xbb\xbf") or b"\n" in guide.replace(b"\r\n", b""):
            problems.append("使用说明.txt is not UTF-8 with BOM and CRLF lines")
        # The programs are linked statically: a DLL in the zip would be a library travelling
        # beside them, whose licence the guide does not name.
        problems += ["the zip carries %s" % n for n in sorted(names) if n.lower().endswith(".dll")]
        # Each library on a line of its own: its name, its licence, then its text's file.
        lines = guide.decode("utf-8", "replace").splitlines()
        for licence_file, (library, licence) in sorted(LIBRARIES.items()):
            if not any(line.strip().startswith(library + "：") and licence in line and "（%s）" % licence_file in line
                       for line in lines):
                problems.append("使用说明.txt does not name %s with %s (%s)" % (library, licence, licence_file))
        work = tempfile.mkdtemp(prefix="xhr-zip-")
        try:
            z.extractall(work)
            for exe in ("xlsx-header-repeat.exe", "xlsx-header-repeat-cli.exe"):
                path = os.path.join(work, folder, exe)
                dump = subprocess.run([args.objdump, "-p", path], capture_output=True, text=True, check=True).stdout
                if "file format pei-x86-64" not in dump:
                    problems.append("%s is not a 64-bit Windows program" % exe)
                dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
                if not dlls or dlls - SYSTEM_DLLS:
                    problems.append("%s needs %s" % (exe, sorted(dlls - SYSTEM_DLLS) or "nothing?"))
                # The manifest travels as plain text in the resources. Windows lifts the 260-character
                # limit for calls not made in the \\?\ form (dialogs, the shell) only for a program
                # that says so there, and only where the system allows long paths.
                with open(path, "rb") as f:
                    if b">true</longPathAware>" not in f.read():
                        problems.append("%s is not long-path aware" % exe)
            cli = os.path.join(work, folder, "xlsx-header-repeat-cli.exe")
            p = subprocess.run(["wine", cli, "--version"], capture_output=True, text=True, timeout=120)
            if p.stdout.strip() != "xlsx-header-repeat " + args.version:
                problems.append("--version from the unpacked folder printed %r" % p.stdout)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("ok   %s: %d bytes" % (os.path.basename(args.zip), os.path.getsize(args.zip)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
