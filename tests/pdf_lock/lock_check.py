#!/usr/bin/python3
# lock_check.py: has pdf_lock_tests lock every person's slip into a temporary folder, then opens
# each with readers of other makers: qpdf shows the lock and its permissions, poppler (its library
# through GObject introspection, and pdftotext, pdfinfo, pdffonts) opens it only with that person's
# password and finds the slip unchanged.
#
#     /usr/bin/python3 tests/pdf_lock/lock_check.py --tests build/tests/pdf_lock/pdf_lock_tests
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

import gi

gi.require_version("Poppler", "0.18")
from gi.repository import GLib, Poppler  # noqa: E402

# The same people and passwords as in lock_test.cpp.
PEOPLE = [
    ("张三", "zhangsan-0101"),
    ("李四", "Li Si #2 \"q\" 'a' \\ $HOME ~!@%^&*()_+{}|:<>?`-=[];,./"),
    ("王五", "x"),
    ("赵六", "k" * 126 + "Z"),
    ("孙七", "sunqi"),
    ("周八", "zhouba"),
    ("吴九", "wujiu"),
    ("郑十", "zhengshi"),
]
WRITER = "LockPdf.LocksEachPersonsSlipOnSeveralThreads"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command):
    return subprocess.run(list(command), capture_output=True, timeout=60)


# poppler's command-line tools keep at most 32 characters of a password; its library, as a PDF
# viewer uses it, takes all 127.
CLI_PASSWORD_LIMIT = 32


def page_text(path, password):
    """The first page's text as poppler's library reads it, or None when it does not open the file."""
    try:
        document = Poppler.Document.new_from_file(path.as_uri(), password)
    except GLib.Error:
        return None
    return document.get_page(0).get_text()


def text(path, password=None):
    """pdftotext's exit status and the text it found."""
    done = run("pdftotext", *(["-upw", password] if password is not None else []), str(path), "-")
    return done.returncode, done.stdout.decode("utf-8", "replace")


def info(path, password=None):
    """pdfinfo's fields, name -> value."""
    done = run("pdfinfo", *(["-upw", password] if password is not None else []), str(path))
    fields = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        name, _, value = line.partition(":")
        fields[name] = value.strip()
    return fields


def encryption(path, password):
    done = run("qpdf", "--show-encryption", f"--password={password}", str(path))
    return done.stdout.decode("utf-8", "replace").splitlines()


def check_lock(path, password, others):
    lines = encryption(path, password)
    # qpdf exits 0 with a wrong password too: only these lines tell which password opened it. It
    # says "owner" as well when the person's password is also the owner's, which gives every permission.
    check("Supplied password is user password" in lines, f"{path.name}: the password is not its user password")
    check("Supplied password is owner password" not in lines, f"{path.name}: its password is the owner password")
    for expected in ["R = 6", "file encryption method: AESv3", "stream encryption method: AESv3",
                     "string encryption method: AESv3", "print high resolution: allowed",
                     "extract for accessibility: allowed", "extract for any purpose: not allowed",
                     "modify document assembly: not allowed", "modify forms: not allowed",
                     "modify annotations: not allowed", "modify other: not allowed"]:
        check(expected in lines, f"{path.name}: qpdf does not show {expected!r}: {lines}")

    person = path.stem.split("_")[1]
    found = page_text(path, password)
    check(found is not None and person in found and "工资条" in found and "实发" in found,
          f"{path.name}: poppler does not find the slip's text with its password: {found!r}")
    if len(password) <= CLI_PASSWORD_LIMIT:
        status, found = text(path, password)
        check(status == 0 and person in found, f"{path.name}: pdftotext with its password exits {status}")
    # Poppler 22.12 overruns its stack on a password past 127 characters: the wrong one is as long.
    wrong_last = password[:-1] + ("1" if password[-1] == "0" else "0")
    for name, wrong in [("no password", None), ("its last character changed", wrong_last), *others]:
        check(page_text(path, wrong) is None, f"{path.name}: poppler opens it with {name}")
        status, found = text(path, wrong)
        check(status == 1 and found == "", f"{path.name}: pdftotext with {name} exits {status}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="xhr-pdf-lock-") as folder:
        folder = pathlib.Path(folder)
        done = subprocess.run([arguments.tests, f"--gtest_filter={WRITER}"], capture_output=True,
                              env={**os.environ, "XHR_LOCKED_PDFS": str(folder)}, timeout=300)
        if done.returncode != 0:
            sys.exit(f"pdf_lock_tests failed:\n{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
        check(done.stderr == b"", f"pdf_lock_tests wrote to stderr: {done.stderr!r}")

        for number, (name, password) in enumerate(PEOPLE, 1):
            others = [(f"{other}'s password", other_password) for other, other_password in PEOPLE
                      if other != name]
            if len(password) > 1:
                # Every character counts, the 127th too.
                others.append(("its password less the last character", password[:-1]))
            check_lock(folder / f"{number}_{name}.pdf", password, others)

        # The slip is as cairo wrote it, only locked: same pages, fonts and text.
        plain, first, again = (folder / f"1_张三{suffix}.pdf" for suffix in ["_plain", "", "_again"])
        password = PEOPLE[0][1]
        check_lock(again, password, [])
        check(first.read_bytes() != again.read_bytes(), "two locks of one slip are the same bytes")
        check(text(first, password) == text(plain), "the locked slip's text differs from the slip's")
        plain_info, locked_info = info(plain), info(first, password)
        check(locked_info.get("Encrypted") == "yes (print:yes copy:no change:no addNotes:no algorithm:AES-256)",
              f"pdfinfo shows {locked_info.get('Encrypted')!r}")
        check(locked_info.get("Optimized") == "no", "the locked slip is linearized")
        for field in ["Encrypted", "File size", "PDF version"]:
            plain_info.pop(field, None)
            locked_info.pop(field, None)
        check(plain_info == locked_info, f"pdfinfo differs: {plain_info} against {locked_info}")
        # qpdf numbers the objects afresh, so the fonts' object numbers are left out.
        fonts = [[line.rsplit(None, 2)[0] for line in run("pdffonts", *options, str(path)).stdout.splitlines()[2:]]
                 for path, options in [(plain, []), (first, ["-upw", password])]]
        check(fonts[0] == fonts[1] and len(fonts[0]) == 2 and all(b"yes yes yes" in f for f in fonts[0]),
              f"pdffonts differs: {fonts}")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(f"{len(PEOPLE)} locked slips checked")


if __name__ == "__main__":
    main()
