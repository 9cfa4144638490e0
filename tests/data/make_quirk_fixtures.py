#!/usr/bin/python3
# make_quirk_fixtures.py: writes the hand-made workbooks beside it, quirk_*.xlsx, each a complete
# minimal workbook that differs from the plain one in a single way real files are known to differ
# (no r attributes, prefixed element names, Strict namespaces, odd zip entries, ...).
#
# The XML and the zip bytes are written here by hand, so the output is the same bytes on every
# run and on every machine; no spreadsheet program or library is involved.
#
#     /usr/bin/python3 tests/data/make_quirk_fixtures.py
import os
import re
import struct
import sys
import zlib
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DRAWING = "http://schemas.openxmlformats.org/drawingml/2006/main"
SS_DRAWING = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
CHART = "http://schemas.openxmlformats.org/drawingml/2006/chart"

# Excel's "Strict Open XML Spreadsheet" uses these in place of the transitional names above.
STRICT = {
    MAIN: "http://purl.oclc.org/ooxml/spreadsheetml/main",
    REL: "http://purl.oclc.org/ooxml/officeDocument/relationships",
    DRAWING: "http://purl.oclc.org/ooxml/drawingml/main",
    SS_DRAWING: "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
    CHART: "http://purl.oclc.org/ooxml/drawingml/chart",
}

CT_PREFIX = "application/vnd.openxmlformats-officedocument."
CT_WORKBOOK = CT_PREFIX + "spreadsheetml.sheet.main+xml"
CT_WORKSHEET = CT_PREFIX + "spreadsheetml.worksheet+xml"
CT_CHARTSHEET = CT_PREFIX + "spreadsheetml.chartsheet+xml"
CT_DIALOGSHEET = CT_PREFIX + "spreadsheetml.dialogsheet+xml"
CT_STYLES = CT_PREFIX + "spreadsheetml.styles+xml"
CT_SST = CT_PREFIX + "spreadsheetml.sharedStrings+xml"
CT_DRAWING = CT_PREFIX + "drawing+xml"
CT_CHART = CT_PREFIX + "drawingml.chart+xml"
CT_CORE = "application/vnd.openxmlformats-package.core-properties+xml"

XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

# Style indexes into cellXfs below.
XF_PLAIN, XF_HEAD, XF_DATE, XF_MONEY, XF_FILL = 0, 1, 2, 3, 4

STYLES = (XML_DECL + f'<styleSheet xmlns="{MAIN}">'
          '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/></numFmts>'
          '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
          '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
          '<fills count="3"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill>'
          '<fill><patternFill patternType="solid"><fgColor rgb="FFFFF2CC"/></patternFill></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
          '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
          '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '<xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/></cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
          '</styleSheet>')

CORE = (XML_DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
        'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/"'
        ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:creator>make_quirk_fixtures.py</dc:creator>'
        '<dcterms:created xsi:type="dcterms:W3CDTF">2024-05-01T00:00:00Z</dcterms:created></cp:coreProperties>')


class Rich(list):
    """A string in runs: (text, bold) pairs."""


class Formula:
    def __init__(self, text, cached):
        self.text, self.cached = text, cached


class Date:
    """A date as its serial number in the workbook's date system."""

    def __init__(self, serial):
        self.serial = serial


def col_name(c):
    s = ""
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


# ---------------------------------------------------------------------------------------------
# The table every quirk file carries: a title merged across, a row of column names, ten people,
# departments merged down the rows and a note merged over the last two rows.

TITLE = "2024年5月 工资表 Payroll"
COLUMNS = ["姓名 Name", "部门", "入职日期", "实发工资", "备注"]
PEOPLE = [("张三", "销售部", 43525, 8500, "OK"), ("李四", "研发部", 43622, 12000.5, None),
          ("王五", None, 43719, 11800, "良好"), ("Zhao Liu", None, 43816, 9300.25, None),
          ("钱七", "财务部", 43913, 7600, "R&D <lab>"), ("孙八", "行政部", 44010, -150, None),
          ("周九", "市场部", 44107, 0, "新人"), ("吴十", None, 44204, 15000, None),
          ("Tom Lee", "Sales", 44301, 7012.75, "待定"), ("郑十一", "研发部", 44398, 9999.99, None)]
MERGES = ["A1:E1", "B4:B6", "B9:B10", "E11:E12"]
# Days between the 1900 and the 1904 date systems' serial numbers for the same day.
DAYS_1904 = 1462


def table(date_shift=0):
    """Rows as (row number, [(column, value, style)]). None as a value is a cell holding a style only."""
    rows = [(1, [(1, TITLE, XF_HEAD)]), (2, [(c, t, XF_HEAD) for c, t in enumerate(COLUMNS, 1)])]
    for i, (name, dept, day, pay, note) in enumerate(PEOPLE):
        cells = [(1, name, XF_PLAIN)]
        if dept is not None:
            cells.append((2, dept, XF_PLAIN))
        cells += [(3, Date(day - date_shift), XF_DATE), (4, pay, XF_MONEY)]
        if note is not None:
            cells.append((5, note, XF_PLAIN))
        rows.append((i + 3, cells))
    return rows


# ---------------------------------------------------------------------------------------------
# Worksheet XML.

class Strings:
    """How text cells are stored: "shared" (t="s" and a shared-string part), "inline" (t="inlineStr")
    or "str" (t="str" with the text in <v>, as some writers do without a formula)."""

    def __init__(self, mode):
        self.mode, self.items = mode, []

    def index(self, value):
        key = repr(value)
        for i, v in enumerate(self.items):
            if repr(v) == key:
                return i
        self.items.append(value)
        return len(self.items) - 1

    def part(self):
        sis = "".join(f"<si>{text_body(v)}</si>" for v in self.items)
        return (XML_DECL + f'<sst xmlns="{MAIN}" count="{len(self.items)}" uniqueCount="{len(self.items)}">'
                f"{sis}</sst>")


def t_element(text):
    space = ' xml:space="preserve"' if text != text.strip() or "\n" in text else ""
    return f"<t{space}>{escape(text)}</t>"


def text_body(value):
    """<t> for a plain string, <r> runs for rich text. Text is taken as it is to stand in the file,
    so _xHHHH_ escapes written in it stay escapes."""
    if isinstance(value, Rich):
        bold_run = '<rPr><b/><sz val="11"/><color rgb="FFC00000"/></rPr>'
        return "".join(f"<r>{bold_run if bold else ''}{t_element(text)}</r>" for text, bold in value)
    return t_element(value)


def plain(value):
    return "".join(t for t, _ in value) if isinstance(value, Rich) else value


def cell_xml(row, col, value, style, strings, with_r=True, styles=True):
    attrs = f' r="{col_name(col)}{row}"' if with_r else ""
    if styles and style:
        attrs += f' s="{style}"'
    if value is None:
        return f"<c{attrs}/>"
    if isinstance(value, Date):
        return f"<c{attrs}><v>{value.serial}</v></c>"
    if isinstance(value, bool):
        return f'<c{attrs} t="b"><v>{int(value)}</v></c>'
    if isinstance(value, (int, float)):
        return f"<c{attrs}><v>{value!r}</v></c>"
    if isinstance(value, Formula):
        if isinstance(value.cached, str):
            return f'<c{attrs} t="str"><f>{escape(value.text)}</f><v>{escape(value.cached)}</v></c>'
        return f"<c{attrs}><f>{escape(value.text)}</f><v>{value.cached!r}</v></c>"
    if strings.mode == "shared":
        return f'<c{attrs} t="s"><v>{strings.index(value)}</v></c>'
    if strings.mode == "inline":
        return f'<c{attrs} t="inlineStr"><is>{text_body(value)}</is></c>'
    return f'<c{attrs} t="str"><v>{escape(plain(value))}</v></c>'


def used_ref(rows):
    last_row = max((r for r, cells in rows if cells), default=1)
    last_col = max((c for _, cells in rows for c, _, _ in cells), default=1)
    return f"A1:{col_name(last_col)}{last_row}"


def worksheet(rows, merges, strings, *, dimension="used", with_r=True, styles=True, tab_selected=True,
              raw_rows=None):
    """rows as from table(); dimension "used", None (left out) or a ref to state whatever it is.
    raw_rows: {row number: row XML} written in place of (or in addition to) that row."""
    out = [XML_DECL, f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}">']
    if dimension == "used":
        dimension = used_ref(rows)
    if dimension:
        out.append(f'<dimension ref="{dimension}"/>')
    selected = ' tabSelected="1"' if tab_selected else ""
    out.append(f'<sheetViews><sheetView{selected} workbookViewId="0"/>'
               '</sheetViews><sheetFormatPr defaultRowHeight="15"/>'
               '<cols><col min="1" max="5" width="14" customWidth="1"/></cols><sheetData>')
    by_number = dict(rows)
    raw_rows = raw_rows or {}
    for r in sorted(set(by_number) | set(raw_rows)):
        if r in raw_rows:
            out.append(raw_rows[r])
            continue
        cells = sorted(by_number[r])
        if with_r:
            body = "".join(cell_xml(r, c, v, s, strings, True, styles) for c, v, s in cells)
            out.append(f'<row r="{r}">{body}</row>')
        else:
            # Without r, a cell stands in the column after the previous one, so gaps need empty cells.
            at, body = 1, []
            for c, v, s in cells:
                body += ["<c/>"] * (c - at)
                body.append(cell_xml(r, c, v, s, strings, False, styles))
                at = c + 1
            out.append(f"<row>{''.join(body)}</row>")
    out.append("</sheetData>")
    if merges:
        out.append(f'<mergeCells count="{len(merges)}">'
                   + "".join(f'<mergeCell ref="{m}"/>' for m in merges) + "</mergeCells>")
    out.append('<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
               "</worksheet>")
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# The package around the sheets.

class Book:
    """Parts in zip order as (name, content type or None for a Default, XML text)."""

    def __init__(self):
        self.parts = []
        self.sheets = []  # (name, relationship type, target)

    def add(self, name, content_type, xml):
        self.parts.append((name, content_type, xml))

    def add_sheet(self, name, xml, kind="worksheet", content_type=CT_WORKSHEET, folder="worksheets"):
        n = sum(1 for _, ty, _ in self.sheets if ty == kind) + 1
        target = f"{folder}/sheet{n}.xml"
        self.sheets.append((name, kind, target))
        self.add("xl/" + target, content_type, xml)
        return "xl/" + target

    def finish(self, *, active_tab=0, date1904=False, strings=None, styles=True, core=True):
        """The workbook part, its relationships, the package relationships and content types."""
        rels = [(f"rId{i}", f"{REL}/{kind}", target) for i, (_, kind, target) in enumerate(self.sheets, 1)]
        if styles:
            self.add("xl/styles.xml", CT_STYLES, STYLES)
            rels.append((f"rId{len(rels) + 1}", f"{REL}/styles", "styles.xml"))
        if strings is not None and strings.mode == "shared" and strings.items:
            self.add("xl/sharedStrings.xml", CT_SST, strings.part())
            rels.append((f"rId{len(rels) + 1}", f"{REL}/sharedStrings", "sharedStrings.xml"))
        sheets = "".join(f"<sheet name={quoteattr(name)} sheetId=\"{i}\" r:id=\"rId{i}\"/>"
                         for i, (name, _, _) in enumerate(self.sheets, 1))
        wb = (XML_DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">'
              + (f'<workbookPr date1904="1"/>' if date1904 else "<workbookPr/>")
              + f'<bookViews><workbookView activeTab="{active_tab}"/></bookViews>'
              + f"<sheets>{sheets}</sheets><calcPr calcId=\"191029\"/></workbook>")
        self.parts.insert(0, ("xl/workbook.xml", CT_WORKBOOK, wb))
        self.parts.insert(1, ("xl/_rels/workbook.xml.rels", None, rels_xml(rels)))
        top = [("rId1", f"{REL}/officeDocument", "xl/workbook.xml")]
        if core:
            self.add("docProps/core.xml", CT_CORE, CORE)
            top.append(("rId2", f"{PKG_REL}/metadata/core-properties", "docProps/core.xml"))
        self.parts.insert(0, ("_rels/.rels", None, rels_xml(top)))
        overrides = "".join(f'<Override PartName="/{name}" ContentType="{ct}"/>'
                            for name, ct, _ in self.parts if ct)
        types = (XML_DECL + f'<Types xmlns="{CT}">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>' + overrides + "</Types>")
        self.parts.insert(0, ("[Content_Types].xml", None, types))
        return [(name, xml.encode("utf-8")) for name, _, xml in self.parts]


def rels_xml(rels):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{target}"/>' for i, t, target in rels)
    return XML_DECL + f'<Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def plain_book(strings_mode="shared", *, active_tab=0, date1904=False, styles=True, **sheet_args):
    strings = Strings(strings_mode)
    rows = sheet_args.pop("rows", None) or table(DAYS_1904 if date1904 else 0)
    merges = sheet_args.pop("merges", MERGES)
    book = Book()
    book.add_sheet("工资", worksheet(rows, merges, strings, styles=styles, **sheet_args))
    return book.finish(active_tab=active_tab, date1904=date1904, strings=strings, styles=styles)


# ---------------------------------------------------------------------------------------------
# Zip writing, by hand so that entry flags, methods and names are exactly what each file needs.

def zip_bytes(entries, *, method=8, descriptor=False, name=lambda n: n):
    """entries: (part name, bytes). method 8 deflates, 0 stores. descriptor puts CRC and sizes in a
    data descriptor after each entry's data (flag bit 3), zeros in the local header."""
    body, central = bytearray(), bytearray()
    dos_time, dos_date = 0, (2024 - 1980) << 9 | 5 << 5 | 1
    for part, data in entries:
        raw_name = name(part).encode("utf-8")
        flags = (0x800 if any(b > 127 for b in raw_name) else 0) | (0x08 if descriptor else 0)
        if method == 8:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = packer.compress(data) + packer.flush()
        else:
            packed = data
        crc = zlib.crc32(data)
        offset = len(body)
        head = (0, 0, 0) if descriptor else (crc, len(packed), len(data))
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, dos_time, dos_date,
                            *head, len(raw_name), 0) + raw_name + packed
        if descriptor:
            body += struct.pack("<IIII", 0x08074B50, crc, len(packed), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, dos_time, dos_date,
                               crc, len(packed), len(data), len(raw_name), 0, 0, 0, 0, 0, offset) + raw_name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    return bytes(body + central + end)


def save(file_name, entries, **zip_args):
    data = zip_bytes(entries, **zip_args)
    with open(os.path.join(HERE, file_name), "wb") as f:
        f.write(data)
    print(f"{len(data):7d}  {file_name}")


# ---------------------------------------------------------------------------------------------
# One function per quirk; each returns the package entries.

def no_r_attributes():
    return plain_book(with_r=False)


def prefixed_elements():
    """Every SpreadsheetML element as x:name, the main namespace bound to x and no default namespace."""
    entries = []
    for name, data in plain_book():
        text = data.decode("utf-8")
        if f'xmlns="{MAIN}"' in text:
            text = re.sub(r"<(/?)([A-Za-z][\w]*)(?=[\s/>])", r"<\1x:\2", text)
            text = text.replace(f'xmlns="{MAIN}"', f'xmlns:x="{MAIN}"')
        entries.append((name, text.encode("utf-8")))
    return entries


def date_1904():
    return plain_book(date1904=True)


def inline_strings():
    rows = table()
    rows[0] = (1, [(1, Rich([("2024年5月 ", False), ("工资表", True), (" Payroll", False)]), XF_HEAD)])
    return plain_book("inline", rows=rows)


def no_shared_strings():
    """Text only as t="str": plain values, and formula results in a sixth column."""
    rows = table()
    rows[1][1].append((6, "标识 Key", XF_HEAD))
    for r, cells in rows[2:]:
        name, pay = cells[0][1], next(v for c, v, _ in cells if c == 4)
        shown = str(int(pay)) if pay == int(pay) else repr(pay)
        cells.append((6, Formula(f'A{r}&"-"&D{r}', f"{name}-{shown}"), XF_PLAIN))
    return plain_book("str", rows=rows, merges=["A1:F1", "B4:B6", "B9:B10", "E11:E12"])


def no_styles_part():
    return plain_book(styles=False)


def rich_shared_strings():
    rows = table()
    rows[0] = (1, [(1, Rich([("2024年5月 ", False), ("工资表", True), (" Payroll", False)]), XF_HEAD)])
    for r, cells in rows[2:]:
        if r in (3, 7, 12):
            cells[0] = (1, Rich([(cells[0][1][:1], True), (cells[0][1][1:], False)]), XF_PLAIN)
    return plain_book(rows=rows)


def whitespace_strings():
    rows = table()
    notes = {3: "  leading spaces", 4: "trailing spaces   ", 6: "第一行\n第二行", 8: " \n ", 10: "\ttab\t"}
    for r, cells in rows[2:]:
        if r in notes:
            cells[:] = [x for x in cells if x[0] != 5] + [(5, notes[r], XF_PLAIN)]
    rows[1][1][4] = (5, " 备注 (remarks) ", XF_HEAD)
    return plain_book(rows=rows)


def escaped_controls():
    rows = table()
    notes = {3: "响铃_x0007_", 4: "回车_x000D_\n换行", 5: "_x0001_开头", 7: "literal _x005F_x0001_ text",
             9: "tab_x0009_here"}
    for r, cells in rows[2:]:
        if r in notes:
            cells[:] = [x for x in cells if x[0] != 5] + [(5, notes[r], XF_PLAIN)]
    return plain_book(rows=rows)


def extended_rows(count=30):
    """The table carried on to `count` rows with a sixth column, so a dimension of A1:B2 is plainly wrong."""
    rows = table()
    rows[1][1].append((6, "序号", XF_HEAD))
    for r, cells in rows[2:]:
        cells.append((6, r - 2, XF_PLAIN))
    for r in range(13, count + 1):
        rows.append((r, [(1, f"员工{r - 2}", XF_PLAIN), (3, Date(43525 + r * 31), XF_DATE),
                         (4, 5000 + r * 10.5, XF_MONEY), (6, r - 2, XF_PLAIN)]))
    return rows


def dimension_too_small():
    return plain_book(rows=extended_rows(), merges=["A1:F1", "B4:B6", "B9:B10", "E11:E12", "E20:E25"],
                      dimension="A1:B2")


def dimension_too_large():
    return plain_book(dimension="A1:Z5000")


def empty_rows():
    """Empty <row/> elements between and after the data, and rows of styled empty cells after it."""
    styled = "".join(f'<c r="{col_name(c)}{{r}}" s="{XF_FILL}"/>' for c in range(1, 7))
    raw = {8: '<row r="8" spans="1:5" ht="20" customHeight="1"/>',
           13: '<row r="13"/>', 14: '<row r="14" spans="1:6"/>',
           15: f'<row r="15" spans="1:6">{styled.format(r=15)}</row>',
           16: f'<row r="16" spans="1:6" s="{XF_FILL}" customFormat="1">{styled.format(r=16)}</row>',
           40: '<row r="40"/>'}
    # Row 8 loses its cells to an empty row element inside the data; the rest come after the data.
    rows = [(r, cells) for r, cells in table() if r != 8]
    return plain_book(rows=rows, raw_rows=raw)


CHART_XML = (XML_DECL + f'<c:chartSpace xmlns:c="{CHART}" xmlns:a="{DRAWING}" xmlns:r="{REL}">'
             '<c:chart><c:autoTitleDeleted val="1"/><c:plotArea><c:layout/>'
             '<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>'
             "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>"
             "<c:cat><c:strRef><c:f>'数据'!$A$3:$A$12</c:f></c:strRef></c:cat>"
             "<c:val><c:numRef><c:f>'数据'!$D$3:$D$12</c:f></c:numRef></c:val></c:ser>"
             '<c:axId val="10"/><c:axId val="20"/></c:barChart>'
             '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
             '<c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
             '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
             '<c:axPos val="l"/><c:crossAx val="10"/></c:valAx></c:plotArea><c:plotVisOnly val="1"/></c:chart>'
             "</c:chartSpace>")

CHARTSHEET_DRAWING = (XML_DECL + f'<xdr:wsDr xmlns:xdr="{SS_DRAWING}" xmlns:a="{DRAWING}">'
                      '<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="8666667" cy="6293304"/>'
                      '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>'
                      '<xdr:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></xdr:cNvGraphicFramePr>'
                      '</xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm>'
                      f'<a:graphic><a:graphicData uri="{CHART}"><c:chart xmlns:c="{CHART}" '
                      f'xmlns:r="{REL}" r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame>'
                      "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>")


def chartsheet_dialogsheet_first():
    """A chartsheet and an Excel 5 dialog sheet before the active worksheet, which is the third."""
    strings = Strings("shared")
    book = Book()
    book.add_sheet("图表", XML_DECL + f'<chartsheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetPr/>'
                   '<sheetViews><sheetView zoomScale="80" workbookViewId="0"/></sheetViews>'
                   '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
                   '<drawing r:id="rId1"/></chartsheet>',
                   kind="chartsheet", content_type=CT_CHARTSHEET, folder="chartsheets")
    book.add("xl/chartsheets/_rels/sheet1.xml.rels", None,
             rels_xml([("rId1", f"{REL}/drawing", "../drawings/drawing1.xml")]))
    book.add("xl/drawings/drawing1.xml", CT_DRAWING, CHARTSHEET_DRAWING)
    book.add("xl/drawings/_rels/drawing1.xml.rels", None,
             rels_xml([("rId1", f"{REL}/chart", "../charts/chart1.xml")]))
    book.add("xl/charts/chart1.xml", CT_CHART, CHART_XML)
    book.add_sheet("对话框", XML_DECL + f'<dialogsheet xmlns="{MAIN}" xmlns:r="{REL}">'
                   '<sheetViews><sheetView showGridLines="0" workbookViewId="0"/></sheetViews>'
                   '<sheetFormatPr defaultRowHeight="15"/>'
                   '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
                   "</dialogsheet>", kind="dialogsheet", content_type=CT_DIALOGSHEET, folder="dialogsheets")
    book.add_sheet("数据", worksheet(table(), MERGES, strings))
    return book.finish(active_tab=2, strings=strings)


def active_tab_past_end(tab):
    """Two worksheets and an activeTab beyond them; Excel then opens the first sheet."""
    strings = Strings("shared")
    book = Book()
    book.add_sheet("工资", worksheet(table(), MERGES, strings, tab_selected=False))
    book.add_sheet("备注", worksheet([(1, [(1, "说明", XF_HEAD)]), (2, [(1, "第二张表只有两行", XF_PLAIN)])],
                                   [], strings, tab_selected=False))
    return book.finish(active_tab=tab, strings=strings)


def strict():
    """Excel's Strict Open XML: purl.oclc.org namespaces in every part and relationship type,
    conformance="strict" on the workbook."""
    entries = []
    for name, data in plain_book():
        text = data.decode("utf-8")
        for old, new in STRICT.items():
            text = text.replace(old, new)
        text = text.replace("<workbook ", '<workbook conformance="strict" ')
        entries.append((name, text.encode("utf-8")))
    return entries


def main():
    save("quirk_no_r_attributes.xlsx", no_r_attributes())
    save("quirk_prefixed_x_namespace.xlsx", prefixed_elements())
    save("quirk_backslash_entry_names.xlsx", plain_book(),
         name=lambda n: n.replace("/", "\\"))
    save("quirk_data_descriptors.xlsx", plain_book(), descriptor=True)
    save("quirk_stored_entries.xlsx", plain_book(), method=0)
    save("quirk_date1904.xlsx", date_1904())
    save("quirk_inline_strings_only.xlsx", inline_strings())
    save("quirk_no_shared_strings_part.xlsx", no_shared_strings())
    save("quirk_no_styles_part.xlsx", no_styles_part())
    save("quirk_rich_text_shared_strings.xlsx", rich_shared_strings())
    save("quirk_whitespace_preserved.xlsx", whitespace_strings())
    save("quirk_escaped_control_chars.xlsx", escaped_controls())
    save("quirk_dimension_too_small.xlsx", dimension_too_small())
    save("quirk_dimension_too_large.xlsx", dimension_too_large())
    save("quirk_empty_rows.xlsx", empty_rows())
    save("quirk_chartsheet_dialogsheet_before_active.xlsx", chartsheet_dialogsheet_first())
    save("quirk_active_tab_past_end.xlsx", active_tab_past_end(7))
    save("quirk_active_tab_one_past_end.xlsx", active_tab_past_end(2))
    save("quirk_strict_open_xml.xlsx", strict())


if __name__ == "__main__":
    sys.exit(main())
