#!/usr/bin/python3
# sheet_pdf_test.py: `--pdf` on pay lists written by openpyxl and XlsxWriter, the PDF read back
# with poppler: the page count and size, every font embedded, each page starting with the header
# and holding whole blocks only, the header and footer codes filled in, page breaks, columns
# across pages in Excel's order, and fit to width.
#
#     /usr/bin/python3 tests/check/sheet_pdf_test.py --cli build/cli/xlsx-header-repeat-cli
import argparse
import os
import re
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter
from openpyxl.styles import Border, Side

TITLE = "2026年12月工资条"
PEOPLE = [f"员工{i:02d}号" for i in range(1, 41)]


def make_openpyxl(path):
    """A title over A1:D1, column names, one person a row; header and footer codes."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    ws.merge_cells("A1:D1")
    ws["A1"] = TITLE
    ws.append(["工号", "姓名", "基本工资", "实发"])
    for i, name in enumerate(PEOPLE):
        ws.append([7001 + i, name, 6100 + 37 * i, 5900 + 37 * i])
    ws.oddHeader.left.text = "&A"
    ws.oddHeader.right.text = "&F"
    ws.oddFooter.center.text = "第 &P 页，共 &N 页"
    wb.save(path)


def make_wide(path, fit):
    """24 columns, landscape A4: wider than a page unless fitted to its width."""
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("宽表")
    ws.write_row(0, 0, [f"列{c}" for c in range(1, 25)])
    for i in range(60):
        ws.write_row(i + 1, 0, [f"r{i + 1}c{c}" for c in range(1, 25)])
    ws.set_column(0, 23, 14)
    ws.set_paper(9)
    ws.set_landscape()
    if fit:
        ws.fit_to_pages(1, 0)
    wb.close()


def pdf_pages(pdf):
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
    return text.split("\f")[:-1]


def pdf_info(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", info, re.M)
    return pages, (round(float(size.group(1))), round(float(size.group(2))))


def fonts_embedded(pdf):
    lines = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    return [] if lines and all(line.split()[-5:-2] == ["yes", "yes", "yes"] for line in lines) else [f"fonts: {lines}"]


def check_slips(pdf, book_name, per_page_one):
    problems = fonts_embedded(pdf)
    pages = pdf_pages(pdf)
    count, size = pdf_info(pdf)
    if size != (595, 842):
        problems.append(f"page size {size}, not A4 portrait")
    if count != len(pages) or (per_page_one and count != len(PEOPLE)) or (not per_page_one and not 1 < count < 20):
        problems.append(f"{count} pages")
    seen = []
    for k, page in enumerate(pages, 1):
        lines = [line.strip() for line in page.splitlines() if line.strip()]
        names = [name for name in PEOPLE if name in page]
        seen += names
        # A block is never cut: every person on a page comes with a header of their own.
        if page.count(TITLE) != len(names) or page.count("基本工资") != len(names):
            problems.append(f"page {k}: {page.count(TITLE)} titles for {len(names)} people")
        if not lines or not lines[0].startswith("添加表头") or not lines[0].endswith(book_name):
            problems.append(f"page {k} header: {lines[:1]}")
        if f"第 {k} 页，共 {count} 页" not in page:
            problems.append(f"page {k} footer: {lines[-1:]}")
        if lines[1:2] != [TITLE]:
            problems.append(f"page {k} does not start with the title: {lines[1:2]}")
        if per_page_one and len(names) != 1:
            problems.append(f"page {k} holds {names}")
    if seen != PEOPLE:
        problems.append(f"people in order: {seen[:5]}... ({len(seen)})")
    return problems


def check_wide(pdf, fit):
    problems = fonts_embedded(pdf)
    pages = pdf_pages(pdf)
    count, size = pdf_info(pdf)
    if size != (842, 595):
        problems.append(f"page size {size}, not A4 landscape")
    rows_seen = [int(m) for page in pages for m in re.findall(r"\br(\d+)c1\b", page)]
    if fit:
        if not all("列1" in page.split() and "列24" in page for page in pages[:1]):
            problems.append("fitted to width, yet the first page lacks a column")
        if any(re.search(r"r\d+c24", page) is None for page in pages):
            problems.append("fitted to width, yet a page lacks the last column")
        if rows_seen != list(range(1, 61)):
            problems.append(f"rows {rows_seen[:5]}...")
        return problems
    # Down, then over: all the rows in the first columns, then all of them in the next ones.
    firsts = [i for i, page in enumerate(pages) if re.search(r"\br\d+c1\b", page)]
    lasts = [i for i, page in enumerate(pages) if re.search(r"\br\d+c24\b", page)]
    if not firsts or not lasts or max(firsts) >= min(lasts) or count % len(firsts) != 0:
        problems.append(f"page order: column A on pages {firsts}, column X on {lasts} of {count}")
    if rows_seen != list(range(1, 61)):
        problems.append(f"rows in column A: {rows_seen[:5]}...")
    if any("列1" in page.split() and "列24" in page for page in pages):
        problems.append("a page holds the first and the last column")
    return problems


def make_boxed(path):
    """One person a block under a one-row header, every cell boxed: a medium line over the header and
    down the left of column A, thin ones elsewhere; 120 people, several pages."""
    wb = openpyxl.Workbook()
    ws = wb.active
    thin, medium = Side(style="thin"), Side(style="medium")
    ws.append(["工号", "姓名", "实发"])
    for i in range(120):
        ws.append([8001 + i, f"员工{i + 1}", 5000 + i])
    for row in ws.iter_rows():
        for cell in row:
            cell.border = Border(left=medium if cell.column == 1 else thin, right=thin,
                                 top=medium if cell.row == 1 else thin, bottom=thin)
    wb.save(path)


def page_pixels(pdf, page, dpi):
    """Page `page` rendered grey at `dpi`: width, height and one byte a pixel."""
    pgm = subprocess.run(["pdftoppm", "-gray", "-r", str(dpi), "-f", str(page), "-l", str(page), pdf],
                         capture_output=True, check=True).stdout
    fields = pgm.split(maxsplit=4)
    return int(fields[1]), int(fields[2]), fields[4][1:] if fields[4][:1].isspace() else fields[4]


def words_of(pdf, page):
    """(text, xMin, yMin, xMax, yMax) of each word on page `page`, in points."""
    html = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, text=True, check=True).stdout
    return [(m.group(5), *map(float, m.group(1, 2, 3, 4))) for m in re.finditer(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html)]


def check_edges(pdf):
    """Each page's first header cell has its medium lines whole: over it and left of it, a dark run
    as thick as a medium line (1.5 pt, about 6 pixels at 300 dpi), not half of it."""
    problems = []
    dpi = 300
    for page in (1, 2):
        width, height, pixels = page_pixels(pdf, page, dpi)
        first = next((w for w in words_of(pdf, page) if w[0] == "工号"), None)
        if first is None:
            problems.append(f"page {page}: no header")
            continue
        _, x_min, y_min, x_max, y_max = (v * dpi / 72 if isinstance(v, float) else v for v in first)

        def run(points):
            """Dark pixels in a row along `points`, from the first dark one on."""
            dark = [pixels[y * width + x] < 128 for x, y in points if 0 <= x < width and 0 <= y < height]
            start = dark.index(True) if True in dark else len(dark)
            end = dark.index(False, start) if False in dark[start:] else len(dark)
            return end - start

        # Up from the middle of the cell beside its text, and left from the text.
        y = int((y_min + y_max) / 2)
        above = run([(int(x_max) + 16, y - k) for k in range(100)])
        left = run([(int(x_min) - 1 - k, y) for k in range(60)])
        if above < 5 or left < 5:
            problems.append(f"page {page}: the line above is {above} px, the line left {left} px")
    return problems


def check_headings(pdf, gap):
    """Column letters over the columns and the new sheet's row numbers left of its rows, on every page."""
    problems = []
    count = pdf_info(pdf)[0]
    for page in range(1, count + 1):
        words = words_of(pdf, page)
        names = [w for w in words if w[0] == "工号"]
        letters = {w[0]: w for w in words if w[0] in ("A", "B", "C")}
        if not names or set(letters) != {"A", "B", "C"}:
            problems.append(f"page {page}: letters {sorted(letters)}")
            continue
        first = names[0]
        if not all(w[4] <= first[2] for w in letters.values()) or not letters["A"][1] < letters["B"][1] < letters["C"][1]:
            problems.append(f"page {page}: letters not above the columns: {letters}")
        numbers = [w for w in words if w[0].isdigit() and w[3] <= first[1]]
        rows = [int(w[0]) for w in numbers]
        # The first row of each page is a header copy: the first row of a block of 2 + gap rows.
        if not rows or rows != list(range(rows[0], rows[0] + len(rows))) or (rows[0] - 1) % (2 + gap) != 0 or \
                abs((numbers[0][2] + numbers[0][4]) - (first[2] + first[4])) > 6:
            problems.append(f"page {page}: row numbers {rows[:4]}... beside a row at {first[2]}")
        if page == 1 and rows[:1] != [1]:
            problems.append(f"page 1 starts at row {rows[:1]}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    args = ap.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        book = os.path.join(work, "工资表.xlsx")
        make_openpyxl(book)
        wide = os.path.join(work, "宽表.xlsx")
        make_wide(wide, False)
        fitted = os.path.join(work, "宽表适合页宽.xlsx")
        make_wide(fitted, True)
        boxed = os.path.join(work, "框线.xlsx")
        make_boxed(boxed)
        headed = os.path.join(work, "行号列标.xlsx")
        wb = openpyxl.load_workbook(boxed)
        wb.active.print_options.headings = True
        wb.active["C1"] = "实发"
        wb.save(headed)
        cases = [
            ("pay slips, blank rows between: blocks whole on pages, header and footer filled in",
             ["--keep-format", "--gap", "1"], book, "2", "1", lambda pdf: check_slips(pdf, "工资表.xlsx修改后.xlsx", False)),
            ("a page break after every block: one person a page",
             ["--keep-format", "--page-break"], book, "2", "1", lambda pdf: check_slips(pdf, "工资表.xlsx修改后.xlsx", True)),
            ("wider than the page: columns across pages, down then over", ["--keep-format"], wide, "1", "20",
             lambda pdf: check_wide(pdf, False)),
            ("fit to one page wide", ["--keep-format"], fitted, "1", "20", lambda pdf: check_wide(pdf, True)),
            ("lines on a page's top and left edges print whole", ["--keep-format"], boxed, "1", "1", check_edges),
            ("print headings: letters above, the new sheet's row numbers at the left", ["--keep-format", "--gap", "1"],
             headed, "1", "1", lambda pdf: check_headings(pdf, 1)),
            ("without formatting no headings", [], headed, "1", "1",
             lambda pdf: [] if check_headings(pdf, 0) else ["headings without formatting"]),
        ]
        for name, options, source, h, s, check in cases:
            done = subprocess.run([args.cli, *options, "--pdf", source, h, s], capture_output=True, text=True)
            pdf = source + "修改后.pdf"
            problems = [] if done.returncode == 0 else [f"exit {done.returncode}: {done.stderr}"]
            if not problems and not os.path.exists(source + "修改后.xlsx"):
                problems.append("no workbook beside the PDF")
            if not problems:
                problems = check(pdf)
            print(("ok    " if not problems else "FAIL  ") + name + "".join("\n      " + p for p in problems))
            failures += bool(problems)

        # Blocks of 102 rows on pages of 48: each goes on below the last one, and every page it goes
        # on to starts with its two header rows again, as Excel prints titles: 7 pages, not 9.
        tall = os.path.join(work, "长块.xlsx")
        wb = openpyxl.Workbook()
        wb.active.append([TITLE])
        wb.active.append(["工号", "姓名", "实发"])
        for i in range(300):
            wb.active.append([9001 + i, f"职工{i + 1:03d}", 5000 + i])
        wb.save(tall)
        done = subprocess.run([args.cli, "--pdf", tall, "2", "100"], capture_output=True, text=True)
        problems = [] if done.returncode == 0 else [f"exit {done.returncode}: {done.stderr}"]
        if not problems:
            pages = pdf_pages(tall + "修改后.pdf")
            count = pdf_info(tall + "修改后.pdf")[0]
            seen = [m for page in pages for m in re.findall(r"职工\d{3}", page)]
            starts = [[line.split() for line in page.splitlines() if line.strip()][:2] for page in pages]
            if count != 7:
                problems.append(f"{count} pages")
            if seen != [f"职工{i + 1:03d}" for i in range(300)]:
                problems.append(f"people: {seen[:3]}... ({len(seen)})")
            problems += [f"page {k}: {lines}" for k, lines in enumerate(starts, 1)
                         if lines != [[TITLE], ["工号", "姓名", "实发"]]]
        print(("ok    " if not problems else "FAIL  ") + "blocks taller than a page: no half-empty pages, the header on each" +
              "".join("\n      " + p for p in problems))
        failures += bool(problems)

        # The last block's padding rows print nothing: 31 people in a block of 50 fit on one page.
        short = os.path.join(work, "不满一块.xlsx")
        wb = openpyxl.Workbook()
        wb.active.append(["姓名", "实发"])
        for i in range(31):
            wb.active.append([f"员工{i + 1}", 5000 + i])
        wb.save(short)
        done = subprocess.run([args.cli, "--pdf", short, "1", "50"], capture_output=True, text=True)
        pages = pdf_info(short + "修改后.pdf")[0] if done.returncode == 0 else None
        problems = [] if pages == 1 else [f"exit {done.returncode}, {pages} pages"]
        print(("ok    " if not problems else "FAIL  ") + "the last block's padding rows: no page of their own" +
              "".join("\n      " + p for p in problems))
        failures += bool(problems)

        # Printed gridlines come out in the sheet's gridline colour, black unless it names another:
        # some row of pixels across the grid is dark nearly all the way.
        grid = os.path.join(work, "网格线.xlsx")
        wb = openpyxl.Workbook()
        wb.active.print_options.gridLines = True
        wb.active["A1"] = "姓名"
        wb.active["F30"] = 1
        wb.save(grid)
        done = subprocess.run([args.cli, "--keep-format", "--pdf", grid, "1", "29"], capture_output=True, text=True)
        darkest = None
        if done.returncode == 0:
            width, height, pixels = page_pixels(grid + "修改后.pdf", 1, 150)
            left, right = width // 5, width // 2  # inside the grid, away from the texts
            darkest = min(sum(pixels[y * width + x] for x in range(left, right)) / (right - left)
                          for y in range(height // 10, height // 3))
        problems = [] if darkest is not None and darkest < 100 else [f"exit {done.returncode}, darkest row {darkest}"]
        print(("ok    " if not problems else "FAIL  ") + "printed gridlines are black" +
              "".join("\n      " + p for p in problems))
        failures += bool(problems)

        # A page setup that names no paper means Letter, as Excel and LibreOffice print it.
        letter = os.path.join(work, "无纸张.xlsx")
        wb = openpyxl.Workbook()
        wb.active.page_setup.orientation = "portrait"
        wb.active.append(["姓名", "实发"])
        wb.active.append(["张三", 5000])
        wb.save(letter)
        done = subprocess.run([args.cli, "--keep-format", "--pdf", letter, "1", "1"], capture_output=True, text=True)
        size = pdf_info(letter + "修改后.pdf")[1] if done.returncode == 0 else None
        problems = [] if size == (612, 792) else [f"exit {done.returncode}, page size {size}"]
        print(("ok    " if not problems else "FAIL  ") + "a page setup without paperSize: Letter" +
              "".join("\n      " + p for p in problems))
        failures += bool(problems)

        # Without formatting the new sheet has no page setup of its own: A4, no header or footer.
        done = subprocess.run([args.cli, "--pdf", book, "2", "1"], capture_output=True, text=True)
        pages = pdf_pages(book + "修改后.pdf") if done.returncode == 0 else []
        problems = [] if pages and pdf_info(book + "修改后.pdf")[1] == (595, 842) else [f"exit {done.returncode}"]
        if any("添加表头" in page for page in pages):
            problems.append("a header without formatting")
        print(("ok    " if not problems else "FAIL  ") + "without formatting: A4 and no header" +
              "".join("\n      " + p for p in problems))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
