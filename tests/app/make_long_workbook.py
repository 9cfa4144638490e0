#!/usr/bin/python3
"""make_long_workbook.py: writes a workbook whose one sheet takes the generation a while (many
rows of numbers, with a declared size so that the window shows how far it has come), for the
window tests that press 取消 during a run. Usage: make_long_workbook.py OUT.xlsx ROWS [COLUMNS]"""
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006"


def sheet(rows, columns):
    # Cells without a reference sit in the next column, so every row can share one string: a sheet
    # of millions of cells is written in about a second.
    cells = "".join("<c><v>%d</v></c>" % (c * 7) for c in range(1, columns + 1))
    body = "".join(['<row r="%d">%s</row>' % (r, cells) for r in range(1, rows + 1)])
    last_column = chr(ord("A") + columns - 1)
    return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><dimension ref="A1:%s%d"/>'
            '<sheetData>%s</sheetData></worksheet>' % (MAIN, last_column, rows, body))


def main():
    out, rows = sys.argv[1], int(sys.argv[2])
    columns = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="%s/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '</Types>' % PKG,
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL),
        "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
        '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL),
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s/relationships">'
        '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % (PKG, REL),
        "xl/worksheets/sheet1.xml": sheet(rows, columns),
    }
    # The fastest level: the default one takes seconds on a sheet this size.
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in parts.items():
            z.writestr(name, data)


if __name__ == "__main__":
    main()
