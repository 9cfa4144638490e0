#!/usr/bin/python3
# baseline_openpyxl.py: the same job done the plain openpyxl way, as a yardstick for the tool.
#
# Usage: /usr/bin/python3 baseline_openpyxl.py INPUT.xlsx HEADER_ROWS ROWS_PER_BLOCK
#
# Block k of the new sheet is the header rows 1..H followed by source rows H+k*S+1 .. H+k*S+S;
# there are ceil((R-H)/S) blocks for R = ws.max_row, and C = ws.max_column columns are copied.
# Each copied cell keeps its value and its number format, so dates stay dates; a formula cell
# gives its computed value, as saved in the input, which is what the tool writes too.
#
# Merged ranges: ws.merge_cells() checks each new range against every range already on the
# sheet, which is quadratic and takes hours for the hundreds of thousands of header copies in
# the big workloads. The ranges built here never overlap by construction, so they go straight
# into ws.merged_cells.ranges (a plain list in openpyxl 3.0.9, the one Debian 12 ships),
# skipping that check. The saved file is the same one merge_cells() would produce: only the
# range list is written, and the cells a merge covers are empty here either way.
import math
import sys

import openpyxl
from openpyxl.worksheet.cell_range import CellRange

NEW_SHEET_TITLE = "添加表头"


def target_row(source_row, header_rows, rows_per_block):
    """Row of the new sheet that a body row of the source lands on."""
    k, j = divmod(source_row - header_rows - 1, rows_per_block)
    return k * (header_rows + rows_per_block) + header_rows + j + 1


def copy_row(src, dst, source_row, dest_row, last_col):
    for col in range(1, last_col + 1):
        cell = src.cell(row=source_row, column=col)
        value = cell.value
        if value is None:
            continue
        out = dst.cell(row=dest_row, column=col, value=value)
        if cell.number_format != "General":
            out.number_format = cell.number_format


def add_merge(dst, min_row, min_col, max_row, max_col):
    # A merge of one cell is rejected by spreadsheet apps, so such a leftover stays unmerged.
    if min_row == max_row and min_col == max_col:
        return
    dst.merged_cells.ranges.append(
        CellRange(min_col=min_col, min_row=min_row, max_col=max_col, max_row=max_row))


def carry_merges(src, dst, header_rows, rows_per_block, blocks):
    block_height = header_rows + rows_per_block
    for rng in list(src.merged_cells.ranges):
        if rng.min_row <= header_rows:
            top, bottom = rng.min_row, min(rng.max_row, header_rows)
            for k in range(blocks):
                add_merge(dst, top + k * block_height, rng.min_col,
                          bottom + k * block_height, rng.max_col)
        body_top = max(rng.min_row, header_rows + 1)
        # A body merge moves with its rows and is cut where a header copy comes between them.
        row = body_top
        while row <= rng.max_row:
            block_end = header_rows + ((row - header_rows - 1) // rows_per_block + 1) * rows_per_block
            piece_end = min(rng.max_row, block_end)
            add_merge(dst, target_row(row, header_rows, rows_per_block), rng.min_col,
                      target_row(piece_end, header_rows, rows_per_block), rng.max_col)
            row = piece_end + 1


def main(argv):
    if len(argv) != 4:
        print("usage: baseline_openpyxl.py INPUT.xlsx HEADER_ROWS ROWS_PER_BLOCK", file=sys.stderr)
        return 2
    path, header_rows, rows_per_block = argv[1], int(argv[2]), int(argv[3])
    if header_rows < 0 or rows_per_block < 1:
        print("HEADER_ROWS must be >= 0 and ROWS_PER_BLOCK >= 1", file=sys.stderr)
        return 2

    wb = openpyxl.load_workbook(path, data_only=True)
    src = wb.active
    last_row, last_col = src.max_row, src.max_column
    blocks = math.ceil((last_row - header_rows) / rows_per_block) if last_row > header_rows else 0
    dst = wb.create_sheet(NEW_SHEET_TITLE)

    block_height = header_rows + rows_per_block
    for k in range(blocks):
        base = k * block_height
        for i in range(1, header_rows + 1):
            copy_row(src, dst, i, base + i, last_col)
        for j in range(1, rows_per_block + 1):
            source_row = header_rows + k * rows_per_block + j
            if source_row > last_row:
                break
            copy_row(src, dst, source_row, base + header_rows + j, last_col)

    carry_merges(src, dst, header_rows, rows_per_block, blocks)
    wb.save(path + "修改后.xlsx")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
