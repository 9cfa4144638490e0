#!/usr/bin/python3
# split_test.py: `--split xlsx,pdf,png` on pay lists written by openpyxl, XlsxWriter and LibreOffice,
# each with shared strings, a second sheet, a defined name, a comment and a formula column. Every
# person's files are read back with independent readers: zipfile and openpyxl for the xlsx (its
# values, number formats, merges and widths, and not one text or number of anyone else in any
# part), poppler for the PDF (one page, every font embedded, the person's text and no one else's),
# and LibreOffice must open every xlsx. The 名单 of a split with picked columns and a file-name pattern is
# read with the csv module, and each of its rows checked against the person's file it names.
#
#     /usr/bin/python3 tests/check/split_test.py --cli build/cli/xlsx-header-repeat-cli
import argparse
import csv
import datetime
import glob
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter
from openpyxl.comments import Comment
from openpyxl.workbook.defined_name import DefinedName

PEOPLE = ["张伟", "王芳", "李娜", "刘洋", "陈静"]
SECRET = "机密备注XYZ"
COMMENT = "只给财务看的批注"
PARTS_ALLOWED = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                 "xl/worksheets/sheet1.xml", "xl/styles.xml", "xl/theme/theme1.xml"}


def person_values(i):
    """What is unique to person i: the name, the staff number, the pay and the pay with bonus."""
    return [PEOPLE[i], str(7001 + i), str(6100 + 37 * i), str((6100 + 37 * i) * 2)]


def make_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    ws.merge_cells("A1:D1")
    ws["A1"] = "2026年12月工资条"
    ws.append(["工号", "姓名", "基本工资", "合计"])
    for i, name in enumerate(PEOPLE):
        r = 3 + i
        ws.cell(row=r, column=1, value=7001 + i)
        ws.cell(row=r, column=2, value=name)
        ws.cell(row=r, column=3, value=6100 + 37 * i).number_format = "#,##0.00"
        ws.cell(row=r, column=4, value=f"=C{r}*2")
    ws["B4"].comment = Comment(COMMENT, "财务")
    ws.column_dimensions["B"].width = 16
    ws.oddHeader.center.text = "&A 机密"
    ws.oddFooter.center.text = "第 &P 页，共 &N 页"
    other = wb.create_sheet("备注")
    other["A1"] = SECRET
    name = DefinedName("全员名单", attr_text="'工资'!$B$3:$B$7")
    if hasattr(wb.defined_names, "append"):  # openpyxl 3.0, as Debian 12 has it
        wb.defined_names.append(name)
    else:
        wb.defined_names["全员名单"] = name
    wb.save(path)


def make_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("工资")
    money = wb.add_format({"num_format": "#,##0.00"})
    ws.merge_range("A1:D1", "2026年12月工资条")
    ws.write_row(1, 0, ["工号", "姓名", "基本工资", "合计"])
    for i, name in enumerate(PEOPLE):
        r = 2 + i
        ws.write_number(r, 0, 7001 + i)
        ws.write_string(r, 1, name)
        ws.write_number(r, 2, 6100 + 37 * i, money)
        ws.write_formula(r, 3, f"=C{r + 1}*2", None, (6100 + 37 * i) * 2)
    ws.write_comment("B4", COMMENT)
    ws.set_column("B:B", 16)
    wb.define_name("全员名单", "='工资'!$B$3:$B$7")
    wb.add_worksheet("备注").write_string(0, 0, SECRET)
    wb.close()


def soffice(work, args):
    profile = pathlib.Path(work, "lo-profile").as_uri()
    return subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless"] + args,
                          capture_output=True, timeout=300)


def make_libreoffice(path, work):
    """The openpyxl pay list saved again by LibreOffice, which also works out the formulas."""
    source = os.path.join(work, "lo-source.xlsx")
    make_openpyxl(source)
    out = tempfile.mkdtemp(dir=work)
    soffice(work, ["--convert-to", "xlsx", "--outdir", out, source])
    shutil.move(os.path.join(out, "lo-source.xlsx"), path)


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout


def check_xlsx(path, i, source_kind):
    problems = []
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        if not names <= PARTS_ALLOWED:
            problems.append(f"{path}: parts beyond one sheet: {sorted(names - PARTS_ALLOWED)}")
        everything = "".join(z.read(n).decode("utf-8", "replace") for n in names)
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    for j in range(len(PEOPLE)):
        if j != i:
            problems += [f"{path}: holds {v!r} of person {j}" for v in person_values(j) if v in everything]
    for foreign in (SECRET, COMMENT, "全员名单"):
        if foreign in everything:
            problems.append(f"{path}: holds {foreign!r}")
    if "<f>" in sheet or "<f " in sheet:
        problems.append(f"{path}: holds a formula")
    ws = openpyxl.load_workbook(path).active
    row = [c.value for c in ws[3]]
    if row[:3] != [7001 + i, PEOPLE[i], 6100 + 37 * i]:
        problems.append(f"{path}: row 3 is {row}")
    # Only a file that kept the formula's value shows it; openpyxl leaves it uncomputed.
    wanted_total = None if source_kind == "openpyxl" else (6100 + 37 * i) * 2
    if row[3] != wanted_total:
        problems.append(f"{path}: total {row[3]!r}, wanted {wanted_total!r}")
    if ws["C3"].number_format != "#,##0.00":
        problems.append(f"{path}: number format {ws['C3'].number_format!r}")
    if [str(r) for r in ws.merged_cells.ranges] != ["A1:D1"]:
        problems.append(f"{path}: merges {ws.merged_cells.ranges}")
    if abs((ws.column_dimensions["B"].width or 0) - 16) > 0.8:
        problems.append(f"{path}: column B is {ws.column_dimensions['B'].width} wide")
    if ws.max_row != 3:
        problems.append(f"{path}: {ws.max_row} rows")
    return problems


def check_pdf(path, i, source_kind):
    problems = []
    info = dict(line.split(":", 1) for line in subprocess.run(["pdfinfo", path], capture_output=True, text=True,
                                                                check=True).stdout.splitlines() if ":" in line)
    if info.get("Pages", "").strip() != "1":
        problems.append(f"{path}: {info.get('Pages')} pages")
    if info.get("Title", "").strip() != os.path.basename(path):
        problems.append(f"{path}: title {info.get('Title')!r}")
    fonts = subprocess.run(["pdffonts", path], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    if not fonts or any(line.split()[-5:-2] != ["yes", "yes", "yes"] for line in fonts):
        problems.append(f"{path}: fonts not all embedded subsets with Unicode: {fonts}")
    text = pdf_text(path)
    wanted_texts = ["2026年12月工资条", PEOPLE[i], str(7001 + i), f"{6100 + 37 * i:,}.00"]
    if source_kind == "openpyxl":  # the sheet's header and footer, as its own workbook prints them
        wanted_texts += ["工资 机密", "第 1 页，共 1 页"]
    for wanted in wanted_texts:
        if wanted not in text:
            problems.append(f"{path}: text lacks {wanted!r}")
    for j in range(len(PEOPLE)):
        if j != i and (PEOPLE[j] in text or str(7001 + j) in text):
            problems.append(f"{path}: text holds person {j}")
    return problems


def check_png(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return [f"{path}: not a PNG"]
    width, height = struct.unpack(">II", head[16:24])
    return [] if 0 < width <= 4000 and height > 0 else [f"{path}: {width}x{height}"]


LISTED = [  # 工号, 姓名, 邮箱 (as the cell holds it), 问题
    (7001, "张伟", "zw@example.com", "重名"),
    (7002, "王芳", "=HYPERLINK(\"http://x\")", ""),
    (7003, None, "+86 138 0000", "空名"),
    (7004, "张伟", "zw2@example.com", "重名"),
    (7005, 'Li, "Na"', "@li", ""),
]


def make_listed(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    ws.merge_cells("A1:E1")
    ws["A1"] = "2026年12月工资条"
    ws.append(["工号", "姓名", "邮箱", "入职日期", "实发"])
    for i, (number, name, mail, _) in enumerate(LISTED):
        r = 3 + i
        ws.cell(row=r, column=1, value=number)
        ws.cell(row=r, column=2, value=name)
        # Text that looks like a formula, stored as text.
        cell = ws.cell(row=r, column=3, value=mail)
        cell.data_type = "s"
        ws.cell(row=r, column=4, value=datetime.date(2020, 3, 1 + i)).number_format = "yyyy-mm-dd"
        ws.cell(row=r, column=5, value=6100.5 + i).number_format = "#,##0.00"
    wb.save(path)


def unguarded(text):
    return text[1:] if text[:1] == "'" and text[1:2] in ("=", "+", "-", "@") else text


def check_list(cli, work):
    """名单.csv of --list-columns and --file-name: its bytes, its rows, and each row's files."""
    folder = os.path.join(work, "list")
    os.mkdir(folder)
    book = os.path.join(folder, "工资表.xlsx")
    make_listed(book)
    done = subprocess.run([cli, "--split", "xlsx,pdf", "--list-columns", "工号,邮箱,入职日期,E",
                           "--file-name", "{序号}_{工号}_{姓名}", book, "2", "1"], capture_output=True, text=True)
    out = book + "每人一份"
    if done.returncode != 0:
        return [f"exit {done.returncode}: {done.stderr}"]
    with open(os.path.join(out, "名单.csv"), "rb") as f:
        raw = f.read()
    problems = []
    if not raw.startswith(b"\xef\xbb\xbf") or raw.count(b"\n") != raw.count(b"\r\n") or not raw.endswith(b"\r\n"):
        problems.append(f"名单.csv is not UTF-8 with BOM and CRLF: {raw[:60]!r}")
    with open(os.path.join(out, "名单.csv"), encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    if rows[:1] != [["序号", "姓名", "文件", "工号", "邮箱", "入职日期", "实发", "问题"]]:
        return problems + [f"header {rows[:1]}"]
    listed = {"名单.csv"}
    for i, row in enumerate(rows[1:]):
        number, name, files, staff, mail, joined, pay, problem = row
        wanted = [str(i + 1), (LISTED[i][1] or "").replace('"', "_"), str(LISTED[i][0]),
                  "2020-03-%02d" % (i + 1), f"{6100.5 + i:,.2f}", LISTED[i][3]]
        if [number, name, staff, joined, pay, problem] != wanted:
            problems.append(f"row {row}, wanted {wanted}")
        if unguarded(mail) != LISTED[i][2] or mail[:1] in ("=", "+", "-", "@"):
            problems.append(f"row {i + 1}: 邮箱 {mail!r} for {LISTED[i][2]!r}")
        names = files.split("；")
        listed.update(names)
        if [os.path.splitext(n)[1] for n in names] != [".xlsx", ".pdf"] or not names[0].startswith(f"{i + 1}_{staff}_"):
            problems.append(f"row {i + 1}: files {names}")
            continue
        ws = openpyxl.load_workbook(os.path.join(out, names[0])).active
        if str(ws["A3"].value) != staff or ws["C3"].value != unguarded(mail) or ws.max_row != 3:
            problems.append(f"{names[0]} holds {[c.value for c in ws[3]]}, the list {row}")
        if str(7001 + i) not in pdf_text(os.path.join(out, names[1])):
            problems.append(f"{names[1]} lacks {7001 + i}")
    if set(os.listdir(out)) != listed:
        problems.append(f"folder {sorted(os.listdir(out))}, list {sorted(listed)}")
    return problems


def check_refusals(cli, work):
    """The options only with --split, and a pattern naming what the header lacks, before any file."""
    folder = os.path.join(work, "refused")
    os.mkdir(folder)
    book = os.path.join(folder, "工资表.xlsx")
    make_listed(book)
    problems = []
    cases = [
        (["--list-columns", "工号", book, "2", "1"], 2, "--list-columns 只用于每人一份，请同时给出 --split。"),
        (["--file-name", "{姓名}", book, "2", "1"], 2, "--file-name 只用于每人一份，请同时给出 --split。"),
        (["--split", "pdf", book, "2", "1", "--file-name"], 2, "--file-name 需要文件名的格式，如 {序号}_{姓名}。"),
        (["--split", "pdf", "--file-name", "{序号}_{部门}", book, "2", "1"], 1,
         "文件名格式里的“{部门}”在表头里找不到：表头里没有“部门”这段文字。请照表头的文字写，或用 {序号}。"),
        (["--split", "pdf", "--list-columns", "工号,籍贯", book, "2", "1"], 1,
         "找不到名单列“籍贯”：表头里没有这段文字，它也不是列号（如 B）。"),
    ]
    for args, code, line in cases:
        done = subprocess.run([cli] + args, capture_output=True, text=True)
        if done.returncode != code or done.stderr.splitlines()[:1] != [line]:
            problems.append(f"{args}: exit {done.returncode}, {done.stderr.splitlines()[:1]}")
    if os.listdir(folder) != ["工资表.xlsx"]:
        problems.append(f"refusals left {sorted(os.listdir(folder))}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    args = ap.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for what, check in (("名单.csv of picked columns and a file-name pattern, each row its own files", check_list),
                            ("--list-columns and --file-name refused before any file", check_refusals)):
            problems = check(args.cli, work)
            print(("ok    " if not problems else "FAIL  ") + what + "".join("\n      " + p for p in problems))
            failures += bool(problems)
        makers = [("openpyxl", make_openpyxl), ("xlsxwriter", make_xlsxwriter),
                  ("libreoffice", lambda p: make_libreoffice(p, work))]
        made = []
        for kind, make in makers:
            folder = os.path.join(work, kind)
            os.mkdir(folder)
            book = os.path.join(folder, "工资表.xlsx")
            make(book)
            done = subprocess.run([args.cli, "--split", "xlsx,pdf,png", book, "2", "1"], capture_output=True, text=True)
            out = book + "每人一份"
            problems = [] if done.returncode == 0 else [f"exit {done.returncode}: {done.stderr}"]
            expected = {f"{i + 1}_{name}.{ext}" for i, name in enumerate(PEOPLE) for ext in ("xlsx", "pdf", "png")}
            expected.add("名单.csv")
            if not problems and set(os.listdir(out)) != expected:
                problems.append(f"files {sorted(os.listdir(out))}")
            if not problems:
                for i, name in enumerate(PEOPLE):
                    stem = os.path.join(out, f"{i + 1}_{name}")
                    problems += check_xlsx(stem + ".xlsx", i, kind)
                    problems += check_pdf(stem + ".pdf", i, kind)
                    problems += check_png(stem + ".png")
                made.append(out)
            print(("ok    " if not problems else "FAIL  ") + f"{kind}: one xlsx, pdf and png per person" +
                  "".join("\n      " + p for p in problems))
            failures += bool(problems)

        # LibreOffice opens every person's xlsx and reads that person in it.
        if not shutil.which("soffice"):
            print("FAIL  LibreOffice (soffice) is not installed")
            failures += 1
        else:
            files, problems = [], []
            for out in made:
                # One folder at a time: the files of different sources share their names.
                mine = sorted(glob.glob(os.path.join(out, "*.xlsx")))
                files += mine
                csv_dir = tempfile.mkdtemp(dir=work)
                soffice(work, ["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", csv_dir] + mine)
                for f in mine:
                    name = os.path.splitext(os.path.basename(f))[0]
                    converted = os.path.join(csv_dir, name + ".csv")
                    if not os.path.exists(converted):
                        problems.append(f"LibreOffice could not open {f}")
                        continue
                    with open(converted, encoding="utf-8", errors="replace") as c:
                        rows = list(csv.reader(c))
                    if len(rows) < 3 or name.split("_", 1)[1] not in rows[2]:
                        problems.append(f"{f}: LibreOffice reads {rows}")
            print(("ok    " if not problems else "FAIL  ") + f"LibreOffice opens all {len(files)} person files" +
                  "".join("\n      " + p for p in problems))
            failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
