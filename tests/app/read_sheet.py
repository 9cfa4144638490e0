#!/usr/bin/python3
# read_sheet.py: prints one sheet of a workbook as JSON, read with openpyxl so that the window's
# tests never check an output with the reader that wrote it.
# Usage: read_sheet.py WORKBOOK SHEET  ->  {"rows": [[...], ...], "merges": ["A1:C1", ...],
#                                          "fit": [fitToPage, fitToWidth, fitToHeight]}
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book[sys.argv[2]]
print(json.dumps({
    "rows": [list(row) for row in sheet.iter_rows(values_only=True)],
    "merges": sorted(str(r) for r in sheet.merged_cells.ranges),
    "fit": [bool(sheet.sheet_properties.pageSetUpPr and sheet.sheet_properties.pageSetUpPr.fitToPage),
            sheet.page_setup.fitToWidth, sheet.page_setup.fitToHeight],
}, ensure_ascii=False, default=str))  # dates as their ISO text
