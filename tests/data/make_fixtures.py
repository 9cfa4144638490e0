#!/usr/bin/python3
# make_fixtures.py: recreates the committed .xlsx fixtures beside it, each written by a program
# that shares no code with ours (LibreOffice, ExcelJS, SheetJS, openpyxl, XlsxWriter, Gnumeric).
#
# It is a record of how the files were made, not a build step: CI uses the committed files.
# Writers stamp times and ids into their files, so a rerun gives equivalent, not identical, bytes.
#
# Needs (Debian 12): libreoffice-calc-nogui python3-uno python3-openpyxl python3-xlsxwriter gnumeric nodejs npm,
# and the npm packages exceljs and xlsx installed in a scratch folder outside the repository:
#     mkdir -p /tmp/fx && cd /tmp/fx && npm init -y && npm install exceljs xlsx
#     /usr/bin/python3 tests/data/make_fixtures.py --node-modules /tmp/fx/node_modules
import argparse
import datetime
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib
from xml.sax.saxutils import escape, quoteattr

import openpyxl
import xlsxwriter
from openpyxl.styles import Alignment, Border, Color, Font, PatternFill, Side

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------------------------
# LibreOffice: flat ODF spreadsheets written here, converted by soffice. Only LibreOffice can
# give us its own rich-text shared strings, cached formula results and covered-cell layout.

FODS_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
"""

FODS_STYLES = """<office:automatic-styles>
 <number:date-style style:name="N_ISO"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <number:date-style style:name="N_CN"><number:year number:style="long"/><number:text>年</number:text><number:month/><number:text>月</number:text><number:day/><number:text>日</number:text></number:date-style>
 <number:percentage-style style:name="N_PCT"><number:number number:decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
 <number:number-style style:name="N_MONEY"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
 <style:style style:name="ce_iso" style:family="table-cell" style:data-style-name="N_ISO"/>
 <style:style style:name="ce_cn" style:family="table-cell" style:data-style-name="N_CN"/>
 <style:style style:name="ce_pct" style:family="table-cell" style:data-style-name="N_PCT"/>
 <style:style style:name="ce_money" style:family="table-cell" style:data-style-name="N_MONEY"/>
 <style:style style:name="ce_head" style:family="table-cell"><style:table-cell-properties fo:background-color="#dde8f5"/><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="T_bold" style:family="text"><style:text-properties fo:font-weight="bold" fo:color="#c00000"/></style:style>
 <style:style style:name="T_italic" style:family="text"><style:text-properties fo:font-style="italic" fo:color="#1f4e79"/></style:style>
</office:automatic-styles>
"""


def _cell(attrs, body=""):
    a = "".join(f" {k}={quoteattr(str(v))}" for k, v in attrs.items())
    return f"<table:table-cell{a}>{body}</table:table-cell>"


def s(text, style=None, span=None):
    attrs = {"office:value-type": "string"}
    if style:
        attrs["table:style-name"] = style
    return _with_span(attrs, f"<text:p>{escape(text)}</text:p>", span)


def rich(parts, style=None, span=None):
    """parts: (text, text-style or None) pairs; LibreOffice writes them as runs of one shared string."""
    body = "".join(escape(t) if st is None else f'<text:span text:style-name="{st}">{escape(t)}</text:span>'
                   for t, st in parts)
    attrs = {"office:value-type": "string"}
    if style:
        attrs["table:style-name"] = style
    return _with_span(attrs, f"<text:p>{body}</text:p>", span)


def num(v, style=None, kind="float"):
    attrs = {"office:value-type": kind, "office:value": repr(v)}
    if style:
        attrs["table:style-name"] = style
    return _cell(attrs, f"<text:p>{v}</text:p>")


def date(iso, style):
    return _cell({"office:value-type": "date", "office:date-value": iso, "table:style-name": style},
                 f"<text:p>{iso}</text:p>")


def formula(f, style=None, span=None):
    # No cached value here on purpose: LibreOffice computes it on load and writes it to the xlsx.
    attrs = {"table:formula": "of:=" + f}
    if style:
        attrs["table:style-name"] = style
    return _with_span(attrs, "", span)


def _with_span(attrs, body, span):
    if span:
        cols, rows = span
        attrs["table:number-columns-spanned"] = str(cols)
        attrs["table:number-rows-spanned"] = str(rows)
    return _cell(attrs, body)


COV = "<table:covered-table-cell/>"
E = "<table:table-cell/>"


def fods(sheets):
    """sheets: (name, rows) pairs, each row a list of cell strings. The first sheet is the active one."""
    out = [FODS_HEAD, FODS_STYLES, "<office:body><office:spreadsheet>\n"]
    for name, rows in sheets:
        out.append(f"<table:table table:name={quoteattr(name)}>\n")
        width = max((len(r) for r in rows), default=1)
        out.append(f'<table:table-column table:number-columns-repeated="{width}"/>\n')
        for r in rows:
            out.append("<table:table-row>" + "".join(r) + "</table:table-row>\n")
        out.append("</table:table>\n")
    out.append("</office:spreadsheet></office:body></office:document>\n")
    return "".join(out)


def detail_sheets():
    """Two sheets, the first active: a two-row header with vertical and horizontal merges,
    departments merged down the rows, and a total row merged across."""
    H = "ce_head"
    notes = ("说明", [[s("本工作簿由 LibreOffice 生成，活动工作表是“明细”。")],
                      [s("Rich text, dates, percentages and cached formula results.")]])
    rows = [
        [s("序号", H, (1, 2)), s("员工 Employee", H, (2, 1)), COV, s("入职日期", H, (1, 2)),
         s("绩效 KPI", H, (2, 1)), COV, s("备注", H, (1, 2))],
        [COV, s("姓名", H), s("部门 Dept", H), COV, s("完成率", H), s("奖金 Bonus", H), COV],
        [num(1), rich([("张", None), ("三", "T_bold")]), s("销售 Sales", span=(1, 2)),
         date("2019-03-01", "ce_iso"), num(0.875, "ce_pct", "percentage"), num(1234.5, "ce_money"), s("OK")],
        [num(2), s("李四"), COV, date("2020-07-15", "ce_cn"), num(1.02, "ce_pct", "percentage"),
         num(2345.75, "ce_money"), rich([("R&D ", None), ("<lab>", "T_italic"), (" 实验室", "T_bold")])],
        [num(3), s("王五"), s("研发 R&D", span=(1, 3)), date("2021-12-31", "ce_iso"),
         num(0.5, "ce_pct", "percentage"), formula("[.F3]+[.F4]", "ce_money"), s("良好")],
        [num(4), s("Zhao Liu"), COV, date("2018-01-09", "ce_iso"), num(0.333, "ce_pct", "percentage"),
         num(999.999, "ce_money"), formula('[.B6]&"-"&[.A6]')],
        [num(5), s("钱七"), COV, date("2022-02-28", "ce_cn"), num(0.12, "ce_pct", "percentage"),
         num(-150, "ce_money"), formula("1/0")],
        [num(6), s("孙八"), s("财务部", span=(1, 2)), date("2023-06-30", "ce_iso"),
         num(1, "ce_pct", "percentage"), num(0, "ce_money"), formula("[.A8]>5")],
        [num(7), s("周九"), COV, date("2024-02-29", "ce_iso"), num(0.999, "ce_pct", "percentage"),
         num(88.8, "ce_money"), E],
        [s("合计 Total", H, (5, 1)), COV, COV, COV, COV, formula("SUM([.F3:.F9])", "ce_money"),
         formula("COUNT([.A3:.A9])")],
    ]
    return [("明细", rows), notes]


def pay_sheets():
    """A title merged over the columns, one row of column names, five employees."""
    rows = [[s("2024年5月工资表", "ce_head", (3, 1)), COV, COV],
            [s("姓名", "ce_head"), s("部门", "ce_head"), s("实发工资", "ce_head")],
            [s("张三"), s("销售部"), num(8500, "ce_money")],
            [s("李四"), s("研发部"), num(12000.5, "ce_money")],
            [s("王五"), s("研发部"), num(11800, "ce_money")],
            [s("赵六"), s("财务部"), num(9300.25, "ce_money")],
            [s("Tom Lee"), s("Sales"), num(7600, "ce_money")]]
    return [("工资", rows)]


def taken_title_sheets():
    """The title our tool would pick and its first fallback are both taken."""
    data = ("数据", [[s("编号", "ce_head"), s("名称", "ce_head"), s("数量", "ce_head")],
                     [num(1), s("螺丝 M3"), num(200)],
                     [num(2), s("螺母 M3"), num(180)],
                     [num(3), s("垫片"), num(95)],
                     [num(4), s("Washer 5mm"), num(40)]])
    return [data,
            ("添加表头", [[s("上一次生成的结果")]]),
            ("添加表头1", [[s("再上一次生成的结果")]])]


UNO_STORE = r"""
import json, sys, time, uno
from com.sun.star.beans import NamedValue, PropertyValue

def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p

local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(150):
    try:
        ctx = resolver.resolve("uno:pipe,name=xhr_fixtures;urp;StarOffice.ComponentContext")
        break
    except Exception:
        time.sleep(0.2)
else:
    sys.exit("LibreOffice did not answer")
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
try:
    for job in json.load(open(sys.argv[1], encoding="utf-8")):
        # Headless, LibreOffice exports the first sheet as the active one whatever the view says,
        # so these workbooks keep their active sheet first.
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(job["src"]), "_blank", 0,
                                           (prop("Hidden", True),))
        args = [prop("FilterName", job["filter"])]
        if job.get("password"):
            # The OOXML export encrypts only when handed EncryptionData holding "OOXPassword"
            # and "CryptoType" (LibreOffice 7.4 fails to store with "Agile" or with no type);
            # a plain "Password" property is silently ignored for xlsx.
            secret = uno.Any("[]com.sun.star.beans.NamedValue",
                             (NamedValue("OOXPassword", job["password"]),
                              NamedValue("CryptoType", "Standard")))
            args.append(prop("EncryptionData", secret))
        uno.invoke(doc, "storeToURL", (uno.systemPathToFileUrl(job["dst"]), tuple(args)))
        doc.close(True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
"""

XLSX_FILTER = "Calc MS Excel 2007 XML"
XLS_FILTER = "MS Excel 97"


def libreoffice_store(work, jobs):
    """jobs: (stem, sheets, filter, file name, password or None). One office process
    stores them all; it is driven over a named pipe, so nothing listens on the network."""
    orders = []
    for stem, sheets, filt, dest, password in jobs:
        src = os.path.join(work, stem + ".fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(fods(sheets))
        orders.append({"src": src, "dst": os.path.join(HERE, dest), "filter": filt, "password": password})
    job_file = os.path.join(work, "jobs.json")
    with open(job_file, "w", encoding="utf-8") as f:
        json.dump(orders, f, ensure_ascii=False)
    script = os.path.join(work, "store.py")
    with open(script, "w") as f:
        f.write(UNO_STORE)
    profile = "file://" + os.path.join(work, "uno_profile")
    # soffice forks soffice.bin, so the whole process group is what must end.
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                               f"-env:UserInstallation={profile}", "--accept=pipe,name=xhr_fixtures;urp;"],
                              start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["/usr/bin/python3", script, job_file], check=True, timeout=300)
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(office.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


# ---------------------------------------------------------------------------------------------
# Node writers: ExcelJS (shared formulas, inline rich text) and SheetJS (t="str" cells).

EXCELJS_SHARED = r'''
const ExcelJS = require('exceljs');
const wb = new ExcelJS.Workbook();
const ws = wb.addWorksheet('Orders 订单');
ws.addRow(['Item 商品', 'Price', 'Qty', 'Amount', 'In stock', 'Shipped', 'With tax']);
const items = [['螺丝 Screw', 0.25, 400, true, '2024-01-05'], ['Nut', 0.1, 350, true, '2024-01-09'],
               ['垫片', 0.05, 1200, false, '2024-02-01'], ['Bolt M8', 1.75, 60, true, '2024-02-14'],
               ['弹簧 Spring', 3.2, 25, false, '2024-03-30'], ['Rivet', 0.08, 900, true, '2024-04-02'],
               ['Bundle A', 12.5, 4, true, '2024-04-20'], ['', 12.5, 2, false, '2024-04-21']];
items.forEach((it, i) => {
  const r = i + 2;
  const row = ws.getRow(r);
  if (it[0] !== '') row.getCell(1).value = it[0];
  row.getCell(2).value = it[1];
  row.getCell(2).numFmt = '0.00';
  row.getCell(3).value = it[2];
  const amount = Math.round(it[1] * it[2] * 100) / 100;
  // A shared formula with cached results, then one whose results were never computed.
  row.getCell(4).value = r === 2 ? {formula: 'B2*C2', result: amount}
                                  : {sharedFormula: 'D2', result: amount};
  row.getCell(4).numFmt = '#,##0.00';
  row.getCell(5).value = it[3];
  row.getCell(6).value = new Date(it[4] + 'T00:00:00Z');
  row.getCell(6).numFmt = 'yyyy/mm/dd';
  row.getCell(7).value = r === 2 ? {formula: 'D2*1.13'} : {sharedFormula: 'G2'};
  row.getCell(7).numFmt = '0.000';
});
ws.mergeCells('A8:A9');
wb.xlsx.writeFile(process.argv[2]).then(() => console.log('written'));
'''

EXCELJS_INLINE = r'''
const ExcelJS = require('exceljs');
const wb = new ExcelJS.stream.xlsx.WorkbookWriter({filename: process.argv[2],
                                                    useSharedStrings: false, useStyles: true});
const ws = wb.addWorksheet('Inline 内联');
const rt = (...parts) => ({richText: parts.map(([text, font]) => font ? {text, font} : {text})});
ws.getCell('A1').value = rt(['季度 ', {bold: true}], ['Quarterly', {italic: true, color: {argb: 'FFC00000'}}],
                            [' 报告', null]);
ws.mergeCells('A1:D1');
ws.getRow(1).commit();
ws.getRow(2).values = ['地区 Region', '指标', 'Value', 'Share'];
ws.getRow(2).commit();
const data = [['华东', rt(['收入', {bold: true}], [' revenue', null]), 1520.5, 0.31],
              [null, rt(['成本', null]), 830, 0.17],
              [null, 'Margin 毛利', 690.5, 0.14],
              ['华南', rt(['收入 ', null], ['<revenue & more>', {underline: true}]), 990, 0.2],
              [null, '成本', 410.25, 0.08],
              ['West 西部', 'Revenue', 1004, 0.1],
              ['North', rt(['净利', {bold: true}]), -12.75, -0.003]];
data.forEach((d, i) => {
  const row = ws.getRow(i + 3);
  d.forEach((v, c) => { if (v !== null) row.getCell(c + 1).value = v; });
  row.getCell(3).numFmt = '#,##0.00';
  row.getCell(4).numFmt = '0.0%';
});
// The stream writer only merges cells of rows not yet committed.
ws.mergeCells('A3:A5');
ws.mergeCells('A6:A7');
ws.commit();
wb.commit().then(() => console.log('written'));
'''

SHEETJS_HIDDEN_FIRST = r'''
const XLSX = require('xlsx');
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['old data, hidden']]), '隐藏 Hidden');
const ws = XLSX.utils.aoa_to_sheet([
  ['库存清单 Inventory', null, null, null, null],
  ['编号', 'Name 名称', 'Count', 'Received', 'Checked'],
]);
const rows = [[101, 'Widget 小部件', 12, 45292, true], [102, '齿轮', 7, 45300, false],
              [103, 'Cable <2m>', 40, 45310, true], [104, 'Motor & gear', 3, 45321, true],
              [105, '传感器', 18, 45333, false], [106, 'Plate', 0, 45340, true]];
rows.forEach((r, i) => {
  const R = i + 2;
  ws[XLSX.utils.encode_cell({r: R, c: 0})] = {t: 'n', v: r[0]};
  ws[XLSX.utils.encode_cell({r: R, c: 1})] = {t: 's', v: r[1]};
  ws[XLSX.utils.encode_cell({r: R, c: 2})] = {t: 'n', v: r[2], z: '0.0'};
  ws[XLSX.utils.encode_cell({r: R, c: 3})] = {t: 'n', v: r[3], z: 'yyyy-mm-dd'};
  ws[XLSX.utils.encode_cell({r: R, c: 4})] = {t: 'b', v: r[4]};
  // A formula with no cached value: SheetJS writes <f> alone.
  ws[XLSX.utils.encode_cell({r: R, c: 5})] = {t: 'n', f: 'C' + (R + 1) + '*2'};
});
ws['G3'] = {t: 'e', v: 0x07};
ws['!ref'] = 'A1:G8';
ws['!merges'] = [XLSX.utils.decode_range('A1:E1'), XLSX.utils.decode_range('E4:E6')];
delete ws['E5']; delete ws['E6'];
XLSX.utils.book_append_sheet(wb, ws, 'Data 数据');
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['notes'], ['第二行']]), 'Notes');
// SheetJS marks the first visible sheet active when the first one is hidden.
wb.Workbook = {Sheets: [{Hidden: 1}, {Hidden: 0}, {Hidden: 0}]};
XLSX.writeFile(wb, process.argv[2]);
console.log('written');
'''


def run_node(work, node_modules, name, script, dest_name):
    path = os.path.join(work, name + ".js")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    env = dict(os.environ, NODE_PATH=node_modules)
    subprocess.run(["node", path, os.path.join(HERE, dest_name)], check=True, env=env,
                   stdout=subprocess.DEVNULL)


# ---------------------------------------------------------------------------------------------
# Python writers.

def make_openpyxl_formulas():
    """openpyxl stores formulas without results; trailing rows and columns carry formatting only."""
    wb = openpyxl.Workbook()
    raw = wb.active
    raw.title = "原始 数据"
    raw.append(["rate", 1.13])
    raw.append(["备注", "内部使用"])
    ws = wb.create_sheet("计算")
    ws["A1"] = "订单 Orders"
    ws.merge_cells("A1:E1")
    ws.append(["Qty", "Price", "Total", "大小", "批次 Batch"])
    qty = [3, 15, 8, 120, 1, 44, 9]
    price = [12.5, 7.25, 99.0, 0.5, 1500.0, 3.1, 20]
    for i, (q, p) in enumerate(zip(qty, price)):
        r = i + 3
        ws.cell(r, 1, q)
        ws.cell(r, 2, p).number_format = "0.00"
        ws.cell(r, 3, f"=A{r}*B{r}*'原始 数据'!$B$1").number_format = "#,##0.00"
        ws.cell(r, 4, f'=IF(C{r}>100,"大","小")')
    ws["E3"] = "批次 A"
    ws.merge_cells("E3:E5")
    ws["E6"] = "B"
    ws.merge_cells("E6:E9")
    ws["A10"] = "合计"
    ws["C10"] = "=SUM(C3:C9)"
    ws["C10"].number_format = "#,##0.00"
    fill = PatternFill("solid", fgColor="FFF2CC")
    thin = Side(style="thin")
    for r in range(11, 21):
        for c in range(1, 9):
            cell = ws.cell(r, c)
            cell.fill = fill
            cell.border = Border(top=thin, bottom=thin, left=thin, right=thin)
    for r in range(1, 11):
        ws.cell(r, 8).font = Font(bold=True)
    wb.active = 1
    wb.save(os.path.join(HERE, "openpyxl_formulas_without_cached_values.xlsx"))


def make_openpyxl_cell_looks():
    """One cell per look a renderer must reproduce: fonts, fills, borders, alignments, number formats.
    openpyxl writes its own theme part (the Office 2007 colours), so themed colours come from the file."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "外观"
    looks = {
        "A1": {"font": Font(bold=True, italic=True)},
        "A2": {"font": Font(underline="double", strike=True)},
        "A3": {"font": Font(name="宋体", size=12, color=Color(theme=4, tint=-0.25))},
        "A4": {"font": Font(color=Color(indexed=10))},
        "B1": {"fill": PatternFill("solid", fgColor=Color(theme=5, tint=0.3999755851924192))},
        "B2": {"fill": PatternFill("gray125")},
        "B3": {"fill": PatternFill("darkGrid", fgColor="FF0000", bgColor="00FF00")},
        "C1": {"border": Border(left=Side(style="thin"), right=Side(style="mediumDashed", color="C00000"),
                                top=Side(style="double"), bottom=Side(style="dashDotDot", color=Color(theme=1)))},
        "C2": {"border": Border(top=Side(style="thick"), bottom=Side(style="hair"))},
        "D1": {"alignment": Alignment(horizontal="center", wrap_text=True)},
        "D2": {"alignment": Alignment(horizontal="left", indent=2)},
        "D3": {"alignment": Alignment(vertical="top", shrink_to_fit=True)},
        "D4": {"alignment": Alignment(horizontal="centerContinuous", text_rotation=90)},
        "E1": {"number_format": 'yyyy"年"m"月"d"日"'},
        "E2": {"number_format": "mm-dd-yy"},  # openpyxl's name for built-in id 14
    }
    for ref, attrs in looks.items():
        cell = ws[ref]
        cell.value = ref
        for name, value in attrs.items():
            setattr(cell, name, value)
    wb.save(os.path.join(HERE, "openpyxl_cell_looks.xlsx"))


def tiny_png():
    """A 16x16 two-colour PNG built by hand, so no imaging library is needed."""
    rows = b"".join(b"\x00" + b"".join((b"\xc0\x20\x20" if (x // 4 + y // 4) % 2 else b"\xf0\xf0\xf0")
                                       for x in range(16)) for y in range(16))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_xlsxwriter_book(work):
    """A chartsheet and an image sheet ahead of the active sheet, an embedded chart after it."""
    png = os.path.join(work, "logo.png")
    with open(png, "wb") as f:
        f.write(tiny_png())
    wb = xlsxwriter.Workbook(os.path.join(HERE, "xlsxwriter_chartsheet_image_before_active.xlsx"))
    trend = wb.add_chartsheet("趋势图")
    cover = wb.add_worksheet("封面")
    data = wb.add_worksheet("数据")
    charts = wb.add_worksheet("图表")
    cover.write("A1", "2024 销售汇总")
    cover.insert_image("B3", png)

    title = wb.add_format({"bold": True, "align": "center"})
    month = wb.add_format({"num_format": "yyyy-mm"})
    money = wb.add_format({"num_format": "#,##0.00"})
    pct = wb.add_format({"num_format": "0.00%"})
    data.merge_range("A1:E1", "2024 销售汇总 Sales", title)
    data.write_row("A2", ["月份", "地区", "销量", "金额", "占比"])
    regions = ["华东"] * 3 + ["华南"] * 2 + ["North"] * 4 + ["西部"] * 3
    amounts = [1200.5, 980.25, 1500, 640, 720.75, 300, 310.5, 295, 402, 1100, 1010, 990.5]
    units = [120, 98, 150, 64, 72, 30, 31, 29, 40, 110, 101, 99]
    total = sum(amounts)
    for i in range(12):
        r = i + 2
        data.write_datetime(r, 0, datetime.datetime(2024, i + 1, 1), month)
        data.write_number(r, 2, units[i])
        data.write_number(r, 3, amounts[i], money)
        data.write_formula(r, 4, f"=D{r + 1}/$D$15", pct, amounts[i] / total)
    for first, last in ((2, 4), (5, 6), (7, 10), (11, 13)):
        data.merge_range(first, 1, last, 1, regions[first - 2])
    data.merge_range("A15:C15", "合计 Total", title)
    data.write_formula("D15", "=SUM(D3:D14)", money, total)
    data.write_formula("E15", "=SUM(E3:E14)", pct, 1)
    data.activate()

    for sheet, kind, where in ((trend, "line", None), (charts, "column", "B2")):
        chart = wb.add_chart({"type": kind})
        chart.add_series({"name": "金额", "categories": "='数据'!$A$3:$A$14",
                          "values": "='数据'!$D$3:$D$14"})
        if where:
            sheet.insert_chart(where, chart)
        else:
            sheet.set_chart(chart)
    wb.close()


def make_chartsheet_active():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "chartsheet_active.xlsx"))
    data = wb.add_worksheet("数据")
    data.write_row("A1", ["月份", "金额"])
    for i, v in enumerate([10, 30, 20, 45]):
        data.write_row(i + 1, 0, [f"{i + 1}月", v])
    sheet = wb.add_chartsheet("图表")
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"categories": "='数据'!$A$2:$A$5", "values": "='数据'!$B$2:$B$5"})
    sheet.set_chart(chart)
    sheet.activate()
    wb.close()


# ---------------------------------------------------------------------------------------------
# Gnumeric: a native .gnumeric workbook written here, saved as xlsx by ssconvert with the
# "Gnumeric_Excel:xlsx2" exporter. Gnumeric writes every string inline, indents its XML and
# leaves styled empty cells wherever a style region reaches past the data.

GNM_TEXT, GNM_FLOAT, GNM_BOOL = 60, 40, 20


def gnumeric_sheet(name, cells, merges, styles, max_col, max_row):
    """cells: {(row, col): value}, 0-based; str starting with "=" is a formula, bool a boolean.
    styles: (start col, start row, end col, end row, number format, bold)."""
    out = [f"<gnm:Sheet><gnm:Name>{escape(name)}</gnm:Name>"
           f"<gnm:MaxCol>{max_col}</gnm:MaxCol><gnm:MaxRow>{max_row}</gnm:MaxRow><gnm:Styles>"]
    for c1, r1, c2, r2, fmt, bold in styles:
        font = '<gnm:Font Unit="10" Bold="1" Italic="0" Underline="0" StrikeThrough="0">Sans</gnm:Font>' \
            if bold else ""
        out.append(f'<gnm:StyleRegion startCol="{c1}" startRow="{r1}" endCol="{c2}" endRow="{r2}">'
                   f"<gnm:Style Format={quoteattr(fmt)}>{font}</gnm:Style></gnm:StyleRegion>")
    out.append("</gnm:Styles><gnm:Cells>")
    for (r, c), v in sorted(cells.items()):
        if isinstance(v, bool):
            out.append(f'<gnm:Cell Row="{r}" Col="{c}" ValueType="{GNM_BOOL}">{"TRUE" if v else "FALSE"}</gnm:Cell>')
        elif isinstance(v, (int, float)):
            out.append(f'<gnm:Cell Row="{r}" Col="{c}" ValueType="{GNM_FLOAT}">{v!r}</gnm:Cell>')
        elif v.startswith("="):
            out.append(f'<gnm:Cell Row="{r}" Col="{c}">{escape(v)}</gnm:Cell>')
        else:
            out.append(f'<gnm:Cell Row="{r}" Col="{c}" ValueType="{GNM_TEXT}">{escape(v)}</gnm:Cell>')
    out.append("</gnm:Cells><gnm:MergedRegions>")
    out += [f"<gnm:Merge>{m}</gnm:Merge>" for m in merges]
    out.append("</gnm:MergedRegions></gnm:Sheet>")
    return "".join(out)


def gnumeric_sales_book():
    """Notes first, the active sheet second: a title row and a two-row header with vertical and
    horizontal merges (H = 3), regions merged down the rows, a total row merged across."""
    cells = {(0, 0): "2024 销售明细 Sales (Gnumeric)",
             (1, 0): "序号", (1, 1): "客户 Customer", (1, 3): "日期", (1, 4): "金额 Amount", (1, 6): "已付",
             (2, 1): "名称", (2, 2): "地区", (2, 4): "含税", (2, 5): "不含税"}
    rows = [("上海贸易", "华东", 45292, 1130.0, True), ("R&D <lab>", None, 45310, 565.5, False),
            ("Acme Ltd.", None, 45323, 2260, True), ("深圳电子", "华南", 45350, 339, True),
            ("Zeta & Co", "North", 45366, 0, False), ("北京科技", "华北", 45380, 7910.25, True),
            ("Omega", None, 45399, -113, False), ("成都餐饮", "西部", 45411, 98.31, True),
            ("Lima", None, 45424, 1.13, False), ("杭州文具", "华东", 45443, 45200, True)]
    for i, (name, region, day, amount, paid) in enumerate(rows):
        r = i + 3
        cells[(r, 0)] = i + 1
        cells[(r, 1)] = name
        if region:
            cells[(r, 2)] = region
        cells[(r, 3)] = day
        cells[(r, 4)] = amount
        cells[(r, 5)] = f"=E{r + 1}/1.13"
        cells[(r, 6)] = paid
    cells[(5, 6)] = "=1/0"
    cells[(13, 0)] = "合计 Total"
    cells[(13, 4)] = "=SUM(E4:E13)"
    cells[(13, 5)] = "=SUM(F4:F13)"
    merges = ["A1:G1", "A2:A3", "B2:C2", "D2:D3", "E2:F2", "G2:G3", "C4:C6", "C9:C10", "C11:C12", "A14:D14"]
    styles = [(0, 0, 6, 2, "General", True), (3, 3, 3, 12, "yyyy-mm-dd", False),
              (4, 3, 5, 13, "#,##0.00", False), (0, 13, 3, 13, "General", True)]
    notes = gnumeric_sheet("说明", {(0, 0): "Gnumeric ssconvert 生成；活动工作表是“数据”。"}, [], [], 0, 0)
    data = gnumeric_sheet("数据", cells, merges, styles, 6, 13)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
            "<gnm:SheetNameIndex><gnm:SheetName>说明</gnm:SheetName><gnm:SheetName>数据</gnm:SheetName>"
            f"</gnm:SheetNameIndex><gnm:Sheets>{notes}{data}</gnm:Sheets>"
            '<gnm:UIData SelectedTab="1"/></gnm:Workbook>\n')


def make_gnumeric(work):
    src = os.path.join(work, "sales.gnumeric")
    with open(src, "w", encoding="utf-8") as f:
        f.write(gnumeric_sales_book())
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", src,
                    os.path.join(HERE, "gnumeric_two_row_header_merges.xlsx")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


WRITERS = ("libreoffice", "node", "python", "gnumeric")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--node-modules", default="/tmp/fx/node_modules",
                    help="folder holding the exceljs and xlsx npm packages")
    ap.add_argument("--only", action="append", choices=WRITERS,
                    help="remake only the files of this writer (repeatable); all of them by default")
    args = ap.parse_args()
    only = set(args.only or WRITERS)
    work = tempfile.mkdtemp(prefix="xhr_fixtures_")
    try:
        if "libreoffice" in only:
            libreoffice_store(work, [
                ("detail", detail_sheets(), XLSX_FILTER, "libreoffice_rich_text_dates_percent.xlsx", None),
                ("pay", pay_sheets(), XLSX_FILTER, "工资表.xlsx", None),
                ("taken", taken_title_sheets(), XLSX_FILTER, "title_添加表头_already_taken.xlsx", None),
                # A legacy workbook under an .xlsx name, as users produce by renaming.
                ("legacy", pay_sheets(), XLS_FILTER, "legacy_xls_renamed.xlsx", None),
                # LibreOffice saves an xlsx with an open password as an OLE compound file.
                ("encrypted", pay_sheets(), XLSX_FILTER, "encrypted_open_password.xlsx", "1234"),
            ])
        if "node" in only:
            run_node(work, args.node_modules, "exceljs_shared", EXCELJS_SHARED, "exceljs_shared_formulas.xlsx")
            run_node(work, args.node_modules, "exceljs_inline", EXCELJS_INLINE, "exceljs_inline_rich_text.xlsx")
            run_node(work, args.node_modules, "sheetjs", SHEETJS_HIDDEN_FIRST, "sheetjs_hidden_first_sheet.xlsx")
        if "python" in only:
            make_openpyxl_formulas()
            make_openpyxl_cell_looks()
            make_xlsxwriter_book(work)
            make_chartsheet_active()
        if "gnumeric" in only:
            make_gnumeric(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name in sorted(os.listdir(HERE)):
        if name.endswith(".xlsx"):
            print(f"{os.path.getsize(os.path.join(HERE, name)):7d}  {name}")


if __name__ == "__main__":
    sys.exit(main())
