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
import zipfile
from xml.etree import ElementTree as ET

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


# Small workbooks written by hand, each with one way of writing a sheet that a careful review found
# copied wrongly; every row of REVIEW_CASES is checked through what a reader shows, never through
# the XML text.
STYLES = """<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>
<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill></fills>
<borders count="2"><border/><border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/></border></borders>
<cellStyleXfs count="1"><xf/></cellStyleXfs>
<cellXfs count="3"><xf/><xf fillId="2" applyFill="1"/><xf borderId="1" applyBorder="1"/></cellXfs>
</styleSheet>"""


def hand_made(path, sheet_inner, after_data=""):
    """A one-sheet workbook "工资" whose worksheet holds `sheet_inner` (anything before and including
    sheetData) and `after_data`; style 1 is a yellow fill, style 2 a thin border all round."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    entries = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
        'package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" '
        f'ContentType="{ct}.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct}.worksheet+xml"/>'
        f'<Override PartName="/xl/styles.xml" ContentType="{ct}.styles+xml"/></Types>',
        "_rels/.rels": f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{pkg}"><Relationship Id="rId1" '
        f'Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
        '<sheet name="工资" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{pkg}">'
        f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
        f'<Relationship Id="rId2" Type="{rel}/styles" Target="styles.xml"/></Relationships>',
        "xl/styles.xml": STYLES,
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{main}">{sheet_inner}'
        f'{after_data}</worksheet>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in entries.items():
            z.writestr(name, text)


def text_cell(ref, text, style=None):
    s = f' s="{style}"' if style is not None else ""
    return f'<c r="{ref}"{s} t="inlineStr"><is><t>{text}</t></is></c>'


def make_fit_to_page(path):
    # openpyxl writes <pageSetUpPr fitToPage="1"/> and no <pageSetup> for exactly this.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["姓名", "实发"])
    for i in range(200):
        ws.append([f"员工{i}", 1000 + i])
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    wb.save(path)


def check_fit_to_page(src, out, work):
    b = openpyxl.load_workbook(out)[TITLE]
    problems = []
    if not (b.sheet_properties.pageSetUpPr and b.sheet_properties.pageSetUpPr.fitToPage):
        problems.append("fit to page lost")
    if b.page_setup.fitToHeight not in (0, "0"):
        problems.append(f"fitToHeight {b.page_setup.fitToHeight!r}: the whole sheet would shrink to one page")
    if len(b.row_breaks.brk) != 199:
        problems.append(f"{len(b.row_breaks.brk)} page breaks, expected 199")
    return problems


def make_explicit_default_style(path):
    # LibreOffice's way: s="0" on cells in a styled row and a styled column.
    hand_made(path, '<cols><col min="2" max="2" width="12" style="1" customWidth="1"/></cols><sheetData>'
              '<row r="1">' + text_cell("A1", "姓名", 0) + text_cell("B1", "实发", 0) + '</row>'
              '<row r="2" s="1" customFormat="1">' + text_cell("A2", "张三", 0) + '<c r="B2" s="0"><v>100</v></c>'
              '<c r="C2" s="0"/></row>'
              '<row r="3">' + text_cell("A3", "李四", 1) + '<c r="B3" s="0"><v>200</v></c></row></sheetData>')


def make_wide_title(path):
    # The title's merge reaches past the last column that holds a value.
    hand_made(path, '<sheetData><row r="1">' + text_cell("A1", "十二月工资", 2) + '<c r="B1" s="2"/><c r="C1" s="2"/>'
              '<c r="D1" s="2"/></row><row r="2">' + text_cell("A2", "张三", 2) + '<c r="B2" s="2"><v>100</v></c></row>'
              '<row r="3">' + text_cell("A3", "李四", 2) + '<c r="B3" s="2"><v>200</v></c></row></sheetData>',
              '<mergeCells count="1"><mergeCell ref="A1:D1"/></mergeCells>')


def make_two_cols(path):
    hand_made(path, '<cols><col min="1" max="1" width="20" customWidth="1"/></cols>'
              '<cols><col min="3" max="3" width="30" customWidth="1"/></cols><sheetData>'
              '<row r="1">' + text_cell("A1", "姓名") + text_cell("C1", "实发") + '</row>'
              '<row r="2">' + text_cell("A2", "张三") + '<c r="C2"><v>1</v></c></row></sheetData>')


def check_two_cols(src, out, work):
    b = openpyxl.load_workbook(out)[TITLE]
    got = (b.column_dimensions["A"].width, b.column_dimensions["C"].width)
    return [] if got == (20, 30) else [f"column widths A, C are {got}, expected (20, 30)"]


def make_repeated_header_text(path):
    hand_made(path, '<sheetData><row r="1">' + text_cell("A1", "姓名") + '</row><row r="2">' + text_cell("A2", "张三") +
              '</row></sheetData>', '<headerFooter><oddHeader>&amp;C第一</oddHeader><oddFooter>&amp;C第 &amp;P 页</oddFooter>'
              '<oddHeader>&amp;C第二</oddHeader></headerFooter>')


def check_repeated_header_text(src, out, work):
    problems = []
    b = openpyxl.load_workbook(out)[TITLE]
    if b.oddHeader.center.text != "第二" or b.oddFooter.center.text != "第 &P 页":
        problems.append(f"header {b.oddHeader.center.text!r}, footer {b.oddFooter.center.text!r}")
    with zipfile.ZipFile(out) as z:
        names = [n for n in z.namelist() if n.startswith("xl/worksheets/sheet") and n != "xl/worksheets/sheet1.xml"]
        root = ET.fromstring(z.read(names[0]))
    children = [c.tag.split("}")[1] for c in root.iter() if c.tag.endswith(("oddHeader", "oddFooter"))]
    if children != ["oddHeader", "oddFooter"]:
        problems.append(f"header and footer texts {children}: the schema allows each once, in this order")
    return problems


def make_number_that_is_not(path):
    hand_made(path, '<sheetData><row r="1">' + text_cell("A1", "姓名") + '</row><row r="2"><c r="B2"><v>1&lt;2</v></c>'
              '</row></sheetData>')


def libreoffice_resaved(paths, work):
    """Each workbook as LibreOffice reads it, saved again by LibreOffice: a cell's look then includes
    what it takes from its row and column."""
    out = tempfile.mkdtemp(dir=work)
    profile = pathlib.Path(work, "lo-profile").as_uri()
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "xlsx",
                    "--outdir", out] + list(paths), capture_output=True, timeout=300)
    return [os.path.join(out, os.path.basename(p)) for p in paths]


def looks_alike(h, s):
    """Every copied cell looks, to LibreOffice, like its source cell."""
    def check(src, out, work):
        if not shutil.which("soffice"):
            return ["LibreOffice (soffice) is not installed"]
        seen_src, seen_out = libreoffice_resaved([src, out], work)
        a = openpyxl.load_workbook(seen_src).worksheets[0]
        b = openpyxl.load_workbook(seen_out)[TITLE]
        last = max(r for r in range(1, a.max_row + 1) if any(a.cell(r, c).value is not None for c in range(1, a.max_column + 1)))
        problems = []
        for r in range(1, b.max_row + 1):
            src_row = source_row(r, h, s, 0, last)
            for c in range(1, max(a.max_column, 4) + 1):
                if src_row and style_of(b.cell(r, c)) != style_of(a.cell(src_row, c)):
                    problems.append(f"{b.cell(r, c).coordinate} does not look like {a.cell(src_row, c).coordinate}: "
                                    f"fill {b.cell(r, c).fill.fgColor.rgb} vs {a.cell(src_row, c).fill.fgColor.rgb}, "
                                    f"right border {b.cell(r, c).border.right.style} vs {a.cell(src_row, c).border.right.style}")
        return problems
    return check


def refused(detail):
    def check(src, out, work, p):
        problems = []
        if p.returncode != 1 or detail not in p.stderr:
            problems.append(f"exit {p.returncode}, stderr {p.stderr.strip()!r}; expected a refusal naming {detail!r}")
        if os.path.exists(out):
            problems.append("an output was written")
        return problems
    check.expects_failure = True
    return check


# name, fixture, H, S, extra options, check
REVIEW_CASES = [
    ("fit to page without a page setup", make_fit_to_page, 1, 1, ["--page-break"], check_fit_to_page),
    ("explicit s=0 in a styled row and column", make_explicit_default_style, 1, 1, [], looks_alike(1, 1)),
    ("merged title wider than the values", make_wide_title, 1, 1, [], looks_alike(1, 1)),
    ("two <cols> elements", make_two_cols, 1, 1, [], check_two_cols),
    ("a header text written twice", make_repeated_header_text, 1, 1, [], check_repeated_header_text),
    ("a number cell that is not a number", make_number_that_is_not, 1, 1, [], refused("单元格 B2 应是数字")),
]


def report(name, problems):
    """Prints a case's verdict; True when it passed."""
    if problems:
        print(f"FAIL  {name}\n      " + "\n      ".join(problems[:12]))
        return False
    print(f"PASS  {name}")
    return True


def run_review_cases(cli, work):
    passed = failed = 0
    for name, make, h, s, extra, check in REVIEW_CASES:
        folder = tempfile.mkdtemp(dir=work)
        src = os.path.join(folder, "工资.xlsx")
        make(src)
        p = subprocess.run([cli, "--keep-format", *extra, src, str(h), str(s)], capture_output=True, text=True)
        out = src + "修改后.xlsx"
        if getattr(check, "expects_failure", False):
            problems = check(src, out, work, p)
        elif p.returncode != 0:
            problems = [f"exit {p.returncode}: {p.stderr.strip()}"]
        else:
            problems = check(src, out, work)
        if report(name, problems):
            passed += 1
        else:
            failed += 1
    return passed, failed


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
            if report(name, problems):
                passed += 1
            else:
                failed += 1
        review_passed, review_failed = run_review_cases(cli, work)
        passed += review_passed
        failed += review_failed
        if not lo:
            failed += 1
            print("FAIL  LibreOffice (soffice) is not installed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
