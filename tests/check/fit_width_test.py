#!/usr/bin/python3
# fit_width_test.py: --fit-width on a pay list wider than the paper: the new sheet read back with
# openpyxl prints fit to one page wide and any number of pages down, keeping the source's paper and
# orientation when its format is kept and A4 when not; its PDF has the last column on the first page
# beside the names, and without the option prints two pages across and says so on stdout.
#
#     /usr/bin/python3 tests/check/fit_width_test.py --cli build/cli/xlsx-header-repeat-cli
import argparse
import os
import subprocess
import sys
import tempfile

import openpyxl

TITLE = "添加表头"
WIDE_NOTE = "表比纸宽：将打印成 2 列页"
# Twenty columns of Excel's default width are 960 pt: two A4 pages across, portrait, or landscape at 90 %.
HEADER = ["姓名", "部门"] + [f"项目{i}" for i in range(1, 18)] + ["实发工资"]


def make_wide(path, page_setup):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    ws.append(HEADER)
    for i in range(3):
        ws.append([f"员工{i}", "销售部"] + [100 * i + j for j in range(1, 18)] + [5000 + i])
    if page_setup:
        ws.page_setup.paperSize = ws.PAPERSIZE_A4
        ws.page_setup.orientation = "landscape"
        ws.page_setup.scale = 90
    wb.save(path)


def pdf_page_text(pdf, page):
    return subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, text=True, check=True).stdout


def pdf_info(pdf):
    """(pages, (width, height) of the first page in points, rounded)."""
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
    size = fields["Page size"].split()
    return int(fields["Pages"]), (round(float(size[0])), round(float(size[2])))


def fit_settings(xlsx):
    ws = openpyxl.load_workbook(xlsx)[TITLE]
    props = ws.sheet_properties.pageSetUpPr
    return (bool(props and props.fitToPage), ws.page_setup.fitToWidth, ws.page_setup.fitToHeight,
            ws.page_setup.paperSize, ws.page_setup.orientation, ws.page_setup.scale)


# name, the source has a page setup, arguments, expected: fit settings as fit_settings() reads them
# (None: not fit to page), pages across, first page's size, whether stdout carries the note.
CASES = [
    ("plain: two pages across, said on stdout", False, [], None, 2, (595, 842), True),
    ("plain, quiet: nothing said", False, ["--quiet"], None, 2, (595, 842), False),
    ("plain --fit-width: one page wide on A4", False, ["--fit-width"], (True, 1, 0, 9, None, None), 1, (595, 842), False),
    ("kept format --fit-width: the source's paper and orientation stay", True, ["--keep-format", "--fit-width"],
     (True, 1, 0, 9, "landscape", 90), 1, (842, 595), False),
    ("kept format without it: the source's scale, two pages across", True, ["--keep-format"], None, 2, (842, 595), True),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name, page_setup, extra, settings, across, size, noted in CASES:
            book = os.path.join(work, "工资表.xlsx")
            make_wide(book, page_setup)
            done = subprocess.run([args.cli, "--pdf", *extra, book, "1", "1"], capture_output=True, text=True)
            problems = []
            if done.returncode != 0:
                problems.append(f"exit {done.returncode}: {done.stderr.strip()}")
            else:
                read = fit_settings(book + "修改后.xlsx")
                if settings is None and read[0]:
                    problems.append(f"fit to page without --fit-width: {read}")
                if settings is not None and read != settings:
                    problems.append(f"page setup {read}, expected {settings}")
                pdf = book + "修改后.pdf"
                pages, first_size = pdf_info(pdf)
                first = pdf_page_text(pdf, 1)
                # Three people under one header fit one page down: the pages are the pages across.
                if pages != across:
                    problems.append(f"{pages} pages, expected {across}")
                if first_size != size:
                    problems.append(f"page size {first_size}, expected {size}")
                if "员工2" not in first or ("实发工资" in first) != (across == 1):
                    problems.append("first page: " + " ".join(first.split())[:200])
                if across > 1 and "实发工资" not in pdf_page_text(pdf, across):
                    problems.append("the last column is not on the last page across")
                if (WIDE_NOTE in done.stdout) != noted:
                    problems.append("stdout: " + done.stdout.strip())
            print(("ok    " if not problems else "FAIL  ") + name + "".join("\n      " + p for p in problems))
            failures += bool(problems)
    print(f"{failures} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
