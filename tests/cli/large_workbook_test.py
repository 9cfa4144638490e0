#!/usr/bin/env python3
"""large_workbook_test.py: a workbook large enough for the streaming paths (sheet part over 8 MiB,
hundreds of compressed pieces, thousands of merges) comes out right cell for cell, read back by openpyxl."""
import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter

ROWS, COLS, HEADER, BLOCK = 60_000, 6, 2, 3


def make(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("数据")
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.merge_range(0, 0, 0, COLS - 1, "大表标题")
    for c in range(COLS):
        ws.write(1, c, "列%d" % c)
    words = ["甲", "乙", "丙", "alpha", "beta", "<&>"]
    for r in range(HEADER, HEADER + ROWS):
        ws.write_number(r, 0, r)
        ws.write_string(r, 1, words[r % len(words)] + str(r % 97))
        ws.write_number(r, 2, r * 0.25)
        ws.write_datetime(r, 3, datetime.datetime(2024, 1, 1) + datetime.timedelta(days=r % 365), date)
        ws.write_formula(r, 4, "=A%d*2" % (r + 1), None, r * 2)
        ws.write_boolean(r, 5, r % 2 == 0)
    # Body merges inside one block (rows 3-4) and across a block boundary (rows 5-6).
    for r in range(1000, 1100, 30):
        ws.merge_range(r + 2, 1, r + 3, 1, words[0] + str(r))
    wb.close()


def expected_source_row(out_row):
    block, within = divmod(out_row - 1, HEADER + BLOCK)
    within += 1
    if within <= HEADER:
        return within
    return HEADER + block * BLOCK + within - HEADER


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    cli = os.path.abspath(ap.parse_args().cli)
    work = tempfile.mkdtemp(prefix="xhr-large-")
    try:
        src = os.path.join(work, "大表.xlsx")
        make(src)
        p = subprocess.run([cli, src, str(HEADER), str(BLOCK)], capture_output=True, text=True)
        if p.returncode != 0:
            print("tool failed: %s" % p.stderr)
            print("0 passed, 1 failed")
            return 1
        # Formula cells are compared by their computed values, which is what the tool copies.
        source = openpyxl.load_workbook(src, read_only=True, data_only=True).worksheets[0]
        src_rows = [None] + [tuple(c for c in row) for row in source.iter_rows(values_only=True)]
        out_wb = openpyxl.load_workbook(src + "修改后.xlsx")
        out = out_wb["添加表头"]
        problems = []
        blocks = -(-ROWS // BLOCK)
        if out.max_row != blocks * (HEADER + BLOCK) - (blocks * BLOCK - ROWS) and out.max_row != blocks * (HEADER + BLOCK):
            problems.append("max_row %d" % out.max_row)
        # openpyxl empties the covered cells of a merged range when it loads, so those are not compared.
        covered = set()
        for m in out.merged_cells.ranges:
            for rr in range(m.min_row, m.max_row + 1):
                for cc in range(m.min_col, m.max_col + 1):
                    if (rr, cc) != (m.min_row, m.min_col):
                        covered.add((rr, cc))
        for r, row in enumerate(out.iter_rows(min_row=1, max_row=blocks * (HEADER + BLOCK), max_col=COLS, values_only=True), 1):
            s = expected_source_row(r)
            want = src_rows[s] if s < len(src_rows) else (None,) * COLS
            got = tuple(None if (r, c + 1) in covered else v for c, v in enumerate(row))
            want = tuple(None if (r, c + 1) in covered else v for c, v in enumerate(want))
            if got != want:
                problems.append("row %d (source %d): %r != %r" % (r, s, got, want))
                if len(problems) > 5:
                    break
        if out.cell(4, 4).number_format != "yyyy-mm-dd":
            problems.append("date format lost: %r" % out.cell(4, 4).number_format)
        merges = sorted(str(m) for m in out.merged_cells.ranges)
        want_merges = ["A%d:F%d" % (k * 5 + 1, k * 5 + 1) for k in range(blocks)]
        for r in range(1000, 1100, 30):
            a, b = r + 3, r + 4  # 1-based source rows of the body merge
            ka, kb = (a - HEADER - 1) // BLOCK, (b - HEADER - 1) // BLOCK
            oa, ob = a + HEADER * ka, b + HEADER * kb
            if ka == kb:
                want_merges.append("B%d:B%d" % (oa, ob))
        if merges != sorted(want_merges):
            problems.append("merges differ: %d vs %d" % (len(merges), len(want_merges)))
        for line in problems:
            print("FAIL", line)
        print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
