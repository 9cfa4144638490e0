#!/usr/bin/python3
# slip_options_test.py: the batch tool's pay-slip options on workbooks written by openpyxl,
# XlsxWriter, ExcelJS and SheetJS, read back with openpyxl: every copy keeps its cell's format, rows their height and
# hidden flag, columns their width; blank rows and page breaks fall after every block but the last;
# merges repeat with the header and are cut at blank rows. LibreOffice must open every output.
#
#     /usr/bin/python3 tests/check/slip_options_test.py --cli build/cli/xlsx-header-repeat-cli --data tests/data
import argparse
import csv
import glob
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.pagebreak import Break  # noqa: F401 (openpyxl reads breaks into these)

TITLE = "添加表头"
EMPLOYEES = 7


def make_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    thin = Side(style="thin")
    ws.merge_cells("A1:D1")
    ws["A1"] = "2026年12月工资条"
    ws["A1"].font = Font(bold=True, size=14)
    ws["A1"].alignment = Alignment(horizontal="center")
    ws.row_dimensions[1].height = 28
    for col, name in enumerate(["姓名", "部门", "基本工资", "实发"], start=1):
        c = ws.cell(row=2, column=col, value=name)
        c.fill = PatternFill("solid", fgColor="FFDDEEFF")
        c.border = Border(left=thin, right=thin, top=thin, bottom=thin)
    for i in range(EMPLOYEES):
        r = 3 + i
        for col, value in enumerate([f"员工{i}", "销售部", 5000 + i, 4500.5 + i], start=1):
            c = ws.cell(row=r, column=col, value=value)
            c.border = Border(left=thin, right=thin, top=thin, bottom=thin)
            if col >= 3:
                c.number_format = "#,##0.00"
        ws.row_dimensions[r].height = 20
    ws.row_dimensions[5].hidden = True
    ws.merge_cells("B6:B7")  # a body merge across a block boundary with S = 2 (rows 6|7)
    ws.column_dimensions["A"].width = 14
    ws.column_dimensions["C"].width = 11
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.oddFooter.center.text = "第 &P 页"
    wb.save(path)


def make_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("工资")
    head = wb.add_format({"bold": True, "border": 1, "bg_color": "#FFF2CC", "align": "center"})
    body = wb.add_format({"border": 1})
    money = wb.add_format({"border": 1, "num_format": "0.00"})
    ws.merge_range("A1:C1", "姓名与部门", head)
    ws.write("D1", "金额", head)
    ws.set_row(0, 25)
    for i in range(EMPLOYEES):
        ws.write(1 + i, 0, f"员工{i}", body)
        ws.write(1 + i, 1, "财务部", body)
        ws.write_blank(1 + i, 2, None, body)  # a format without a value
        ws.write(1 + i, 3, 100 + i, money)
    ws.set_column("A:A", 15)
    ws.set_column("D:D", 9)
    ws.set_landscape()
    ws.set_margins(left=0.3, right=0.3)
    ws.set_header("&C工资条")
    wb.close()


def source_row(out_row, h, s, g, last):
    step = h + s + g
    within = (out_row - 1) % step + 1
    block = (out_row - 1) // step
    if within <= h:
        return within
    if within > h + s:
        return 0
    row = h + block * s + within - h
    return row if row <= last else 0


def style_of(cell):
    return (repr(cell.font), repr(cell.fill), repr(cell.border), repr(cell.alignment), cell.number_format,
            repr(cell.protection))


def check(src, out, h, s, g):
    problems = []
    a = openpyxl.load_workbook(src).active
    wb = openpyxl.load_workbook(out)
    b = wb[TITLE]
    last = max(r for r in range(1, a.max_row + 1) if any(a.cell(r, c).value is not None for c in range(1, a.max_column + 1)))
    blocks = -(-(last - h) // s)
    rows = blocks * (h + s) + (blocks - 1) * g
    # Padding rows of a short last block are empty, so the sheet ends at the last row shown.
    shown = max(r for r in range(1, rows + 1) if source_row(r, h, s, g, last))
    if b.max_row != shown:
        problems.append(f"{b.max_row} rows, expected {shown}")
    for r in range(1, rows + 1):
        src_row = source_row(r, h, s, g, last)
        for c in range(1, a.max_column + 1):
            got = b.cell(r, c)
            if src_row == 0:
                if got.value is not None or got.has_style:
                    problems.append(f"row {r} should be empty, {got.coordinate} holds {got.value!r}")
                continue
            want = a.cell(src_row, c)
            if got.value != want.value:
                problems.append(f"{got.coordinate} is {got.value!r}, source {want.coordinate} {want.value!r}")
            if style_of(got) != style_of(want):
                problems.append(f"{got.coordinate} lost the format of {want.coordinate}")
        want_dim = a.row_dimensions[src_row] if src_row else None
        got_dim = b.row_dimensions[r]
        want_height = want_dim.height if want_dim is not None and want_dim.customHeight else None
        if got_dim.height != want_height:
            problems.append(f"row {r} height {got_dim.height}, expected {want_height}")
        if bool(got_dim.hidden) != bool(want_dim is not None and want_dim.hidden):
            problems.append(f"row {r} hidden {got_dim.hidden}")
    for letter, dim in a.column_dimensions.items():
        if b.column_dimensions[letter].width != dim.width:
            problems.append(f"column {letter} width {b.column_dimensions[letter].width}, expected {dim.width}")
    breaks = [brk.id for brk in b.row_breaks.brk]
    if breaks != [k * (h + s + g) for k in range(1, blocks)]:
        problems.append(f"row breaks {breaks}")
    if a.page_setup.orientation != b.page_setup.orientation or a.page_setup.paperSize != b.page_setup.paperSize:
        problems.append("page setup not copied")
    if a.sheet_properties.pageSetUpPr is not None and a.sheet_properties.pageSetUpPr.fitToPage:
        if not b.sheet_properties.pageSetUpPr.fitToPage or b.page_setup.fitToHeight not in (0, "0"):
            problems.append("fit to page should keep the width and free the height")
    if a.oddFooter.center.text != b.oddFooter.center.text or a.oddHeader.center.text != b.oddHeader.center.text:
        problems.append("header and footer not copied")
    # Merges: header ones in every block, body ones moved row by row and cut where rows part.
    want = set()
    for m in a.merged_cells.ranges:
        if m.max_row <= h:
            for k in range(blocks):
                want.add((m.min_row + k * (h + s + g), m.min_col, m.max_row + k * (h + s + g), m.max_col))
            continue
        outs = sorted(r for r in range(1, rows + 1) if m.min_row <= source_row(r, h, s, g, last) <= m.max_row
                      and (r - 1) % (h + s + g) + 1 > h)
        pieces = []
        for r in outs:
            if pieces and pieces[-1][1] + 1 == r:
                pieces[-1][1] = r
            else:
                pieces.append([r, r])
        for p in pieces:
            if p[0] != p[1] or m.min_col != m.max_col:
                want.add((p[0], m.min_col, p[1], m.max_col))
    got = {(m.min_row, m.min_col, m.max_row, m.max_col) for m in b.merged_cells.ranges}
    if got != want:
        problems.append(f"merges {sorted(got)}, expected {sorted(want)}")
    return problems


def libreoffice_rows(path, work):
    """The new sheet as LibreOffice reads it, exported to CSV; None when it cannot open the file."""
    out = tempfile.mkdtemp(dir=work)
    profile = pathlib.Path(work, "lo-profile").as_uri()  # a space or Chinese in the path must be escaped
    p = subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                        "--outdir", out, path], capture_output=True, timeout=180)
    files = glob.glob(os.path.join(out, f"*-{TITLE}.csv"))
    if p.returncode != 0 or len(files) != 1:
        return None
    with open(files[0], encoding="utf-8") as f:
        return list(csv.reader(f))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    parsed = ap.parse_args()
    cli, data = os.path.abspath(parsed.cli), os.path.abspath(parsed.data)

    def fixture(name):
        return lambda path: shutil.copyfile(os.path.join(data, name), path)

    work = tempfile.mkdtemp(prefix="xhr 工资条 ")
    passed = failed = 0
    lo = shutil.which("soffice")
    try:
        cases = [("openpyxl", make_openpyxl, 2, 2, 1), ("openpyxl", make_openpyxl, 2, 1, 0), ("openpyxl", make_openpyxl, 1, 3, 2),
                 ("xlsxwriter", make_xlsxwriter, 1, 1, 1), ("xlsxwriter", make_xlsxwriter, 1, 3, 0),
                 ("ExcelJS", fixture("exceljs_inline_rich_text.xlsx"), 2, 2, 1),
                 ("SheetJS", fixture("sheetjs_hidden_first_sheet.xlsx"), 2, 3, 2)]
        for writer, make, h, s, g in cases:
            name = f"{writer} H={h} S={s} --gap {g}"
            folder = tempfile.mkdtemp(dir=work)
            src = os.path.join(folder, "工资.xlsx")
            make(src)
            p = subprocess.run([cli, "--keep-format", "--gap", str(g), "--page-break", src, str(h), str(s)],
                               capture_output=True, text=True)
            problems = [] if p.returncode == 0 else [f"exit {p.returncode}: {p.stderr.strip()}"]
            out = src + "修改后.xlsx"
            if not problems:
                problems = check(src, out, h, s, g)
            if not problems and lo:
                rows = libreoffice_rows(out, work)
                if rows is None:
                    problems.append("LibreOffice could not open the output")
                elif rows[0][0] != str(openpyxl.load_workbook(out)[TITLE]["A1"].value):
                    problems.append(f"LibreOffice reads A1 as {rows[0][0]!r}")
            if problems:
                failed += 1
                print(f"FAIL  {name}\n      " + "\n      ".join(problems[:12]))
            else:
                passed += 1
                print(f"PASS  {name}")
        if not lo:
            failed += 1
            print("FAIL  LibreOffice (soffice) is not installed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
