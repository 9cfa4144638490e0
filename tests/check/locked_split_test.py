#!/usr/bin/python3
# locked_split_test.py: `--split pdf,xlsx --password-column 身份证号 --password-last 6` on a pay list
# written by openpyxl. Every person's PDF is opened with qpdf and poppler, every xlsx with
# msoffcrypto: each with that person's own password only, and the xlsx inside is byte for byte the
# one an unlocked split writes. The password list exists only when asked for, readable by its owner
# alone; no password shows anywhere else. Refused runs write nothing.
#
#     /usr/bin/python3 tests/check/locked_split_test.py --cli build/cli/xlsx-header-repeat-cli
#
# With --windows, `--cli` is a script that runs the Windows batch tool through wine: the same
# checks, but for the list's permissions, which on Windows are its folder's.
import argparse
import csv
import io
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile

import msoffcrypto
import openpyxl

PEOPLE = [("张伟", "110101199001011234"), ("王芳", "11010119900202567X"), ("李娜", "110101199003039876")]
PASSWORDS = [number[-6:] for _, number in PEOPLE]


def check(condition, what):
    if not condition:
        sys.exit("FAIL: " + what)


def write_workbook(path, people):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "工资"
    sheet.append(["2026年12月工资表"])
    sheet.merge_cells("A1:D1")
    sheet.append(["工号", "姓名", "身份证号", "实发工资"])
    for i, (name, number) in enumerate(people):
        sheet.append([1001 + i, name, number, 5000 + 250 * i])
        sheet.cell(row=i + 3, column=3).number_format = "@"
    book.save(path)


def run(cli, *args):
    done = subprocess.run([cli, *map(str, args)], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8") + done.stderr.decode("utf-8")


def decrypted(path, password):
    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password, verify_password=True)
        out = io.BytesIO()
        office.decrypt(out, verify_integrity=True)
        return out.getvalue()


def opens_pdf(path, password):
    return subprocess.run(["pdftotext", "-upw", password, str(path), "-"], capture_output=True).returncode == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--windows", action="store_true")
    args = ap.parse_args()
    cli = args.cli
    root = pathlib.Path(tempfile.mkdtemp())
    try:
        plain, locked = root / "plain", root / "locked"
        plain.mkdir()
        locked.mkdir()
        for folder in (plain, locked):
            write_workbook(folder / "工资.xlsx", PEOPLE)
        code, said = run(cli, "--split", "pdf,xlsx", plain / "工资.xlsx", 2, 1)
        check(code == 0, "the unlocked split: " + said)
        list_path = root / "密码表.csv"
        code, said = run(cli, "--split", "pdf,xlsx", "--password-column", "身份证号", "--password-last", 6,
                         "--password-list", list_path, locked / "工资.xlsx", 2, 1)
        check(code == 0, "the locked split: " + said)
        out = locked / "工资.xlsx每人一份"
        shown = said + (out / "名单.csv").read_text(encoding="utf-8-sig") + " ".join(os.listdir(out))
        for password in PASSWORDS:
            check(password not in shown, "a password shows in the output, the 名单 or a file name")

        for i, (name, _) in enumerate(PEOPLE):
            pdf, xlsx = out / ("%d_%s.pdf" % (i + 1, name)), out / ("%d_%s.xlsx" % (i + 1, name))
            info = subprocess.run(["qpdf", "--show-encryption", "--password=" + PASSWORDS[i], str(pdf)],
                                  capture_output=True, text=True).stdout
            check("R = 6" in info and "Supplied password is user password" in info, "R6 with the user password: " + info)
            check("print high resolution: allowed" in info and "modify other: not allowed" in info, "permissions: " + info)
            check(opens_pdf(pdf, PASSWORDS[i]), "%s's PDF does not open with their password" % name)
            for other in ["", "000000", PASSWORDS[(i + 1) % len(PEOPLE)]]:
                check(not opens_pdf(pdf, other), "%s's PDF opens with %r" % (name, other))
            text = subprocess.run(["pdftotext", "-upw", PASSWORDS[i], str(pdf), "-"], capture_output=True,
                                  text=True).stdout
            check(name in text, "%s's PDF lacks their name" % name)

            inside = decrypted(xlsx, PASSWORDS[i])
            check(inside == (plain / "工资.xlsx每人一份" / xlsx.name).read_bytes(),
                  "%s's locked xlsx does not hold the unlocked split's workbook" % name)
            check(openpyxl.load_workbook(io.BytesIO(inside)).active["B3"].value == name, "the workbook inside")
            for other in ["000000", PASSWORDS[(i + 1) % len(PEOPLE)]]:
                try:
                    decrypted(xlsx, other)
                    check(False, "%s's xlsx opens with %r" % (name, other))
                except msoffcrypto.exceptions.InvalidKeyError:
                    pass

        # The list the clerk asked for: owner-only, every person's files and password.
        if not args.windows:
            check(stat.S_IMODE(list_path.stat().st_mode) == 0o600, "the password list is readable by others")
        with open(list_path, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        check(rows[0] == ["序号", "姓名", "文件", "密码"], "the list's header: %r" % rows[0])
        check([r[3] for r in rows[1:]] == PASSWORDS and rows[1][2] == "1_张伟.pdf；1_张伟.xlsx", "the list: %r" % rows)

        # Without asking, no list anywhere; refused runs leave nothing.
        again = root / "again"
        again.mkdir()
        write_workbook(again / "工资.xlsx", PEOPLE)
        code, said = run(cli, "--split", "pdf", "--password-column", "身份证号", again / "工资.xlsx", 2, 1)
        check(code == 0 and sorted(os.listdir(again)) == ["工资.xlsx", "工资.xlsx每人一份"], "an unasked list: " + said)
        refused = root / "refused"
        refused.mkdir()
        write_workbook(refused / "工资.xlsx", PEOPLE[:1] + [("空号", "")])
        for args, exit_code in [(["--split", "pdf", "--password-column", "身份证号"], 1),
                                (["--split", "pdf", "--password-column", "工号"], 1),
                                (["--split", "pdf", "--password-column", "身份证号", "--password-last", "6"], 1),
                                (["--split", "pdf,png", "--password-column", "身份证号"], 2),
                                (["--split", "pdf", "--password-last", "6"], 2),
                                (["--password-column", "身份证号"], 2)]:
            code, said = run(cli, *args, refused / "工资.xlsx", 2, 1)
            check(code == exit_code, "%r exited %d: %s" % (args, code, said))
            check(os.listdir(refused) == ["工资.xlsx"], "%r wrote something" % args)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
