#!/usr/bin/env python3
"""cli_test.py: the batch front end's arguments: exit code, the stderr line, output present or absent."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

CT = """<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""
WB = """<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WB_RELS = """<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>"""
SHEET = """<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row></sheetData></worksheet>"""


def make_workbook(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", CT), ("_rels/.rels", RELS), ("xl/workbook.xml", WB),
                           ("xl/_rels/workbook.xml.rels", WB_RELS), ("xl/worksheets/sheet1.xml", SHEET)]:
            z.writestr(name, data)


def make_damaged_workbook(path):
    """The workbook with one byte of its sheet changed after it was stored: the CRC no longer fits."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in [("[Content_Types].xml", CT), ("_rels/.rels", RELS), ("xl/workbook.xml", WB),
                           ("xl/_rels/workbook.xml.rels", WB_RELS), ("xl/worksheets/sheet1.xml", SHEET)]:
            z.writestr(name, data)
    with open(path, "r+b") as f:
        data = f.read()
        at = data.index(b"<v>2</v>")
        f.seek(at + 3)
        f.write(b"3")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    cli = os.path.abspath(ap.parse_args().cli)
    work = tempfile.mkdtemp(prefix="xhr-cli-")
    passed = failed = 0
    try:
        make_workbook(os.path.join(work, "工资.xlsx"))
        make_damaged_workbook(os.path.join(work, "损坏.xlsx"))
        out = os.path.join(work, "工资.xlsx修改后.xlsx")
        # (name, args, exit code, stderr first line or None, output expected, stdout expected)
        cases = [
            ("relative path lands beside the input", ["工资.xlsx", "1", "1"], 0, None, True,
             "%s 工资.xlsx\n" % work),
            ("help", ["--help"], 0, None, False, None),
            ("too few arguments", ["工资.xlsx", "1"], 2, "参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。", False, None),
            ("decimal header rows", ["工资.xlsx", "2.5", "1"], 2, "表头行数必须是整数，现在是“2.5”。", False, None),
            ("text interval", ["工资.xlsx", "1", "abc"], 2, "行数间隔必须是整数，现在是“abc”。", False, None),
            ("two signs", ["工资.xlsx", "+-3", "1"], 2, "表头行数必须是整数，现在是“+-3”。", False, None),
            ("interval out of range", ["工资.xlsx", "1", "99999999999"], 2, "行数间隔超出范围，现在是“99999999999”。", False, None),
            ("bad level", ["--level", "0", "工资.xlsx", "1", "1"], 2, "--level 需要 1 到 9 之间的整数。", False, None),
            ("negative gap", ["--gap", "-1", "工资.xlsx", "1", "1"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            ("gap not a number", ["工资.xlsx", "1", "1", "--gap", "一"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            ("gap without its number", ["工资.xlsx", "1", "1", "--gap"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            ("all options", ["--keep-format", "--gap", "2", "--page-break", "工资.xlsx", "1", "1"], 0, None, True, None),
            ("zero interval", ["工资.xlsx", "1", "0"], 1, "行数间隔必须大于 0。", False, ""),
            ("negative header", ["工资.xlsx", "-1", "2"], 1, "表头行数不能小于 0。", False, ""),
            ("missing file", ["无.xlsx", "1", "1"], 1, "找不到文件：%s" % os.path.join(work, "无.xlsx"), False, ""),
            # libzip's own English text stays out of the sentence; its code is kept.
            ("damaged entry", ["损坏.xlsx", "1", "1"], 1,
             "无法打开 %s：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（数据校验（CRC）不符，内容已损坏，libzip 错误码 7）。"
             % os.path.join(work, "损坏.xlsx"), False, ""),
            ("level is accepted", ["--level", "1", "工资.xlsx", "+1", "1"], 0, None, True, None),
            # Numbers typed with a Chinese input method read as in the window.
            ("full-width digits", ["工资.xlsx", "１", "１２"], 0, None, True, None),
            ("full-width plus and spaces", ["工资.xlsx", "　＋１　", "１"], 0, None, True, None),
            ("full-width minus", ["工资.xlsx", "－１", "２"], 1, "表头行数不能小于 0。", False, ""),
            ("full-width decimal quoted as typed", ["工资.xlsx", "１", "２．５"], 2, "行数间隔必须是整数，现在是“２．５”。", False, None),
            ("full-width gap and level", ["--gap", "１", "--level", "　１", "工资.xlsx", "1", "1"], 0, None, True, None),
            ("full-width negative gap", ["--gap", "－１", "工资.xlsx", "1", "1"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
        ]
        for name, args, code, err_line, output, stdout in cases:
            if os.path.exists(out):
                os.remove(out)
            p = subprocess.run([cli] + args, cwd=work, capture_output=True, text=True)
            problems = []
            if p.returncode != code:
                problems.append("exit %d, wanted %d" % (p.returncode, code))
            if err_line is not None and p.stderr.splitlines()[:1] != [err_line]:
                problems.append("stderr %r" % p.stderr)
            if code == 1 and len(p.stderr.splitlines()) != 1:
                problems.append("stderr is not one line: %r" % p.stderr)
            if code == 0 and p.stderr:
                problems.append("unexpected stderr %r" % p.stderr)
            if os.path.exists(out) != output:
                problems.append("output present" if not output else "output missing")
            if stdout is not None and p.stdout != stdout:
                problems.append("stdout %r" % p.stdout)
            if name == "help" and "用法" not in p.stdout:
                problems.append("no usage text")
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
