#!/usr/bin/python3
# text_faces_test.py: `--pdf` draws bold and italic with the family's own faces where the system
# has them and thickens or slants the rest visibly, and draws each run of rich text in its own font
# and colour; judged with poppler (pdffonts for the faces embedded, pdftoppm for the pixels).
#
#     /usr/bin/python3 tests/check/text_faces_test.py --cli build/cli/xlsx-header-repeat-cli
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.styles import Font


def one_cell_book(path, value, font):
    """A1 alone, large, in a wide column and a tall row, so that its ink is easy to measure."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = value
    ws["A1"].font = font
    ws.column_dimensions["A"].width = 40
    ws.row_dimensions[1].height = 80
    wb.save(path)


def sheet_pdf(cli, book):
    done = subprocess.run([cli, "--keep-format", "--pdf", book, "0", "1"], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"exit {done.returncode}: {done.stderr.strip()}")
    return book + "修改后.pdf"


def embedded_fonts(pdf):
    lines = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    # "ABCDEF+Carlito-Italic": the subset's base font name.
    return [line.split()[0].split("+")[-1] for line in lines if line.strip()]


def page_pixels(pdf, work):
    """The first page at 144 dpi as rows of (r, g, b)."""
    stem = os.path.join(work, "page")
    subprocess.run(["pdftoppm", "-r", "144", "-f", "1", "-l", "1", "-singlefile", pdf, stem], check=True)
    with open(stem + ".ppm", "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255"
    width, height, raster = int(fields[1]), int(fields[2]), fields[4]
    return [[tuple(raster[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def ink(pixels):
    """(x, y) of every pixel clearly darker than the paper."""
    return [(x, y) for y, row in enumerate(pixels) for x, (r, g, b) in enumerate(row) if r + g + b < 3 * 160]


def lean(points):
    """How far right the top quarter of the ink sits from its bottom quarter, in pixels."""
    top, bottom = min(y for _, y in points), max(y for _, y in points)
    quarter = (bottom - top) / 4
    upper = [x for x, y in points if y <= top + quarter]
    lower = [x for x, y in points if y >= bottom - quarter]
    return sum(upper) / len(upper) - sum(lower) / len(lower)


def check(name, problems):
    print(("ok    " if not problems else "FAIL  ") + name + "".join("\n      " + p for p in problems))
    return bool(problems)


def faces(cli, work):
    failures = 0
    # Calibri is Carlito on Linux, which has bold and italic faces of its own; 宋体 is drawn with the
    # Chinese font, which has neither.
    cases = [
        ("italic with its own face", "l", Font(name="Calibri", size=60, italic=True), "Carlito-Italic", True),
        ("bold with its own face", "l", Font(name="Calibri", size=60, bold=True), "Carlito-Bold", False),
        ("upright stays upright", "l", Font(name="Calibri", size=60), "Carlito", False),
        ("italic slanted where the family has no italic", "l", Font(name="宋体", size=60, italic=True), None, True),
    ]
    for name, text, font, face, leans in cases:
        book = os.path.join(work, f"{name}.xlsx")
        one_cell_book(book, text, font)
        problems = []
        try:
            pdf = sheet_pdf(cli, book)
            fonts = embedded_fonts(pdf)
            if face and face not in fonts:
                problems.append(f"{face} not embedded: {fonts}")
            slope = lean(ink(page_pixels(pdf, work)))
            if leans != (slope > 4):
                problems.append(f"the ink leans right by {slope:.1f} px")
        except RuntimeError as e:
            problems.append(str(e))
        failures += check(name, problems)

    # A family without a bold face is thickened: more ink than the same text upright and regular.
    counts = {}
    for bold in (False, True):
        book = os.path.join(work, f"bold{bold}.xlsx")
        one_cell_book(book, "工资", Font(name="宋体", size=60, bold=bold))
        counts[bold] = len(ink(page_pixels(sheet_pdf(cli, book), work)))
    failures += check("bold thickened where the family has no bold",
                      [] if counts[True] > 1.1 * counts[False] else [f"ink {counts[True]} against {counts[False]}"])
    return failures


def colours(pixels):
    """The x of every clearly red pixel and of every clearly black one."""
    red, black = [], []
    for row in pixels:
        for x, (r, g, b) in enumerate(row):
            if r > 160 and g < 90 and b < 90:
                red.append(x)
            elif r < 90 and g < 90 and b < 90:
                black.append(x)
    return red, black


def rich_book(path):
    """A header whose first cell is a bold black run and a red one, over one person. openpyxl 3.0
    writes no rich text, so its inline string is made rich afterwards."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Bold 红色"
    ws["A1"].font = Font(name="Calibri", size=28)
    ws["B1"] = "姓名"
    ws.append(["工号 7001", "张三"])
    ws.column_dimensions["A"].width = 40
    ws.row_dimensions[1].height = 40
    wb.save(path)
    rich = ('<is><r><rPr><b/></rPr><t xml:space="preserve">Bold </t></r>'
            '<r><rPr><color rgb="FFFF0000"/></rPr><t>红色</t></r></is>')
    with zipfile.ZipFile(path) as src:
        entries = [(item, src.read(item)) for item in src.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for item, data in entries:
            if item.filename == "xl/worksheets/sheet1.xml":
                text, count = re.subn(r'(<c r="A1"[^>]*>)<is>.*?</is>', lambda m: m.group(1) + rich, data.decode("utf-8"))
                assert count == 1
                data = text.encode("utf-8")
            dst.writestr(item, data)


def runs(cli, work):
    failures = 0
    book = os.path.join(work, "rich.xlsx")
    rich_book(book)
    problems = []
    try:
        pdf = sheet_pdf(cli, book)
        red, black = colours(page_pixels(pdf, work))
        if len(red) < 100:
            problems.append(f"{len(red)} red pixels")
        # The bold black run stands left of the red one.
        elif not any(x < min(red) for x in black):
            problems.append("no black run before the red one")
        if "Carlito-Bold" not in embedded_fonts(pdf):
            problems.append(f"the bold run's face not embedded: {embedded_fonts(pdf)}")
    except RuntimeError as e:
        problems.append(str(e))
    failures += check("a red run red and a bold run bold in the sheet's PDF", problems)

    # The same header in a person's own PDF, which copies the shared string's text into its rows.
    done = subprocess.run([cli, "--keep-format", "--split", "pdf", book, "1", "1"], capture_output=True, text=True)
    folder = book + "每人一份"
    files = sorted(os.listdir(folder)) if done.returncode == 0 and os.path.isdir(folder) else []
    problems = [] if files else [f"exit {done.returncode}: {done.stderr.strip()}"]
    if files:
        red, _ = colours(page_pixels(os.path.join(folder, files[0]), work))
        if len(red) < 100:
            problems.append(f"{len(red)} red pixels in {files[0]}")
    failures += check("a red run red in a person's PDF", problems)
    return failures


def dark_red_pixels(pdf, work):
    return sum(1 for row in page_pixels(pdf, work) for r, g, b in row if r > 120 and g < 60 and b < 60)


def real_files(cli, data, work):
    """Files saved by LibreOffice (shared strings) and ExcelJS (inline strings) with dark red runs."""
    failures = 0
    for name in ("libreoffice_rich_text_dates_percent.xlsx", "exceljs_inline_rich_text.xlsx"):
        book = os.path.join(work, name)
        with open(os.path.join(data, name), "rb") as src, open(book, "wb") as dst:
            dst.write(src.read())
        problems = []
        try:
            if dark_red_pixels(sheet_pdf(cli, book), work) < 20:
                problems.append("no dark red in the sheet's PDF")
        except RuntimeError as e:
            problems.append(str(e))
        failures += check(f"{name}: its red runs drawn red", problems)
    # 张三, the first person, has his given name in dark red.
    book = os.path.join(work, "libreoffice_rich_text_dates_percent.xlsx")
    done = subprocess.run([cli, "--keep-format", "--split", "pdf", book, "2", "1"], capture_output=True, text=True)
    folder = book + "每人一份"
    first = sorted(os.listdir(folder))[0] if done.returncode == 0 and os.path.isdir(folder) else None
    problems = [] if first else [f"exit {done.returncode}: {done.stderr.strip()}"]
    if first and dark_red_pixels(os.path.join(folder, first), work) < 20:
        problems.append(f"no dark red in {first}")
    failures += check("a shared string's red run red in a person's PDF", problems)
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        failures = faces(args.cli, work) + runs(args.cli, work) + real_files(args.cli, args.data, work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
