#!/usr/bin/python3
# print_like_libreoffice_test.py: the new sheet's PDF beside LibreOffice's print of the same new
# sheet, for the print settings where LibreOffice prints as Excel does: a page setup without a
# paper size (Letter), fit to one page wide, print headings, an italic cell and a red run of rich
# text. Each small workbook is made here with openpyxl; both PDFs are judged with poppler.
#
#     /usr/bin/python3 tests/check/print_like_libreoffice_test.py --cli build/cli/xlsx-header-repeat-cli
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.styles import Font

PEOPLE = ["张伟", "王芳", "李娜", "刘洋"]


def pay_list(ws, columns=4):
    ws["A1"] = "工资条"
    ws.append([f"列{c}" for c in range(1, columns + 1)])
    for i, name in enumerate(PEOPLE):
        ws.append([name] + [f"{7001 + i}-{c}" for c in range(2, columns + 1)])


def make_letter(path):
    wb = openpyxl.Workbook()
    pay_list(wb.active)
    wb.active.page_setup.orientation = "portrait"  # a page setup that names no paper
    wb.save(path)


def make_wide(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    pay_list(ws, 24)
    for c in range(1, 25):
        ws.column_dimensions[openpyxl.utils.get_column_letter(c)].width = 14
    wb.save(path)


def make_headings(path):
    wb = openpyxl.Workbook()
    pay_list(wb.active)
    wb.active.print_options.headings = True
    wb.save(path)


def make_italic(path):
    wb = openpyxl.Workbook()
    pay_list(wb.active)
    wb.active["A1"] = "Payslip 2026"  # Latin letters: the Chinese ones come from a font without an italic
    wb.active["A1"].font = Font(name="Liberation Sans", italic=True, size=20)
    wb.save(path)


RED_RUN = ('<si><r><rPr><b/><sz val="20"/><rFont val="Liberation Sans"/></rPr><t>实发</t></r>'
           '<r><rPr><sz val="20"/><color rgb="FFFF0000"/><rFont val="Liberation Sans"/></rPr><t>红色部分</t></r></si>')


def make_red_run(path):
    """openpyxl 3.0 writes no runs and no shared strings: the title becomes a shared string of two
    runs in the saved file, as Excel, WPS and LibreOffice write rich text."""
    wb = openpyxl.Workbook()
    pay_list(wb.active)
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    sheet = entries["xl/worksheets/sheet1.xml"].decode()
    entries["xl/worksheets/sheet1.xml"] = re.sub(r'<c r="A1"[^>]*>.*?</c>', '<c r="A1" t="s"><v>0</v></c>', sheet,
                                                 count=1).encode()
    entries["xl/sharedStrings.xml"] = (
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1">' + RED_RUN +
        "</sst>").encode()
    types = entries["[Content_Types].xml"].decode()
    entries["[Content_Types].xml"] = types.replace("</Types>", (
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'spreadsheetml.sharedStrings+xml"/></Types>')).encode()
    rels = entries["xl/_rels/workbook.xml.rels"].decode()
    entries["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>", (
        '<Relationship Id="rIdStrings" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'sharedStrings" Target="sharedStrings.xml"/></Relationships>')).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def page_sizes(pdf):
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "1", pdf], capture_output=True, text=True, check=True).stdout
    m = re.search(r"Page\s+1 size:\s+([\d.]+) x ([\d.]+)", info)
    return round(float(m.group(1))), round(float(m.group(2)))


def first_page_text(pdf):
    return subprocess.run(["pdftotext", "-layout", "-f", "1", "-l", "1", pdf, "-"], capture_output=True, text=True,
                          check=True).stdout


def paper(pdf):
    return page_sizes(pdf)


def last_column_on_first_page(pdf):
    return "列24" in first_page_text(pdf)


def headings(pdf):
    lines = first_page_text(pdf).splitlines()
    letters = any(re.fullmatch(r"\s*A\s+B\s+C\s+D\s*", line) for line in lines)
    numbers = any(re.match(r"\s*1\s+工资条", line) for line in lines)
    return letters and numbers


def italic_face(pdf):
    fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout
    return bool(re.search(r"Italic|Oblique", fonts))


def red_pixels(pdf):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run(["pdftoppm", "-r", "50", "-f", "1", "-l", "1", pdf, os.path.join(d, "p")], check=True)
        data = pathlib.Path(d, os.listdir(d)[0]).read_bytes()
    # P6 header: magic, width, height, maxval, then RGB triples.
    parts = data.split(maxsplit=4)
    pixels = parts[4]
    return any(pixels[i] > 180 and pixels[i + 1] < 80 and pixels[i + 2] < 80 for i in range(0, len(pixels) - 2, 3))


CASES = [
    # name, maker, our options, property, what both must show
    ("a page setup without a paper size prints on Letter", make_letter, ["--keep-format"], paper, (612, 792)),
    ("fit to one page wide: the last column on the first page", make_wide, ["--fit-width"],
     last_column_on_first_page, True),
    ("print headings: column letters above, row numbers left", make_headings, ["--keep-format"], headings, True),
    ("an italic cell is printed in an italic face", make_italic, ["--keep-format"], italic_face, True),
    ("a red run of rich text is printed red", make_red_run, ["--keep-format"], red_pixels, True),
]


def soffice_pdf(work, xlsx, outdir):
    profile = pathlib.Path(work, "lo-profile").as_uri()
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf", "--outdir",
                    outdir, xlsx], capture_output=True, timeout=300, check=True)
    return os.path.join(outdir, pathlib.Path(xlsx).stem + ".pdf")


def new_sheet_alone(workbook, path):
    """The new sheet as the only sheet LibreOffice sees, every part as we wrote it (a reader that
    saves the file again would drop what it does not keep, rich text among it)."""
    with zipfile.ZipFile(workbook) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    book = entries["xl/workbook.xml"].decode()
    book = re.sub(r'<sheet [^>]*name="(?!添加表头")[^"]*"[^>]*/>', "", book)
    book = re.sub(r'activeTab="\d+"', 'activeTab="0"', book)
    entries["xl/workbook.xml"] = book.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    args = ap.parse_args()
    if not shutil.which("soffice"):
        print("FAIL  LibreOffice (soffice) is not installed")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for i, (what, make, options, judge, wanted) in enumerate(CASES):
            folder = os.path.join(work, str(i))
            os.mkdir(folder)
            book = os.path.join(folder, "工资.xlsx")
            make(book)
            done = subprocess.run([args.cli, *options, "--pdf", book, "2", "1"], capture_output=True, text=True)
            problems = [] if done.returncode == 0 else [f"exit {done.returncode}: {done.stderr}"]
            if not problems:
                alone = os.path.join(folder, "new_sheet.xlsx")
                new_sheet_alone(book + "修改后.xlsx", alone)
                theirs = soffice_pdf(work, alone, folder)
                for who, pdf in (("ours", book + "修改后.pdf"), ("LibreOffice's", theirs)):
                    got = judge(pdf)
                    if got != wanted:
                        problems.append(f"{who} PDF shows {got!r}, not {wanted!r}")
            print(("ok    " if not problems else "FAIL  ") + what + "".join("\n      " + p for p in problems))
            failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
