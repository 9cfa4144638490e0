#!/usr/bin/python3
# check_output.py: independent reader that decides whether an output workbook is the correct
# repeated-header copy of its input. It works from openpyxl and the raw zip/XML only, so a fault
# in our own workbook layer cannot hide itself here.
#
#     /usr/bin/python3 tests/check/check_output.py INPUT.xlsx OUTPUT.xlsx H S [--stdout FILE]
#
# Prints each problem found and exits 1, or prints "OK" and exits 0.
import argparse
import posixpath
import re
import sys
import zipfile
from collections import Counter
from datetime import date, datetime, time, timedelta
from xml.etree import ElementTree as ET

import openpyxl
from openpyxl.utils import column_index_from_string, get_column_letter

NEW_TITLE = "添加表头"

NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
NS_CT = "http://schemas.openxmlformats.org/package/2006/content-types"
REL_OFFICE_DOC = NS_REL + "/officeDocument"
REL_WORKSHEET = NS_REL + "/worksheet"
REL_STYLES = NS_REL + "/styles"
CT_WORKSHEET = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"

RANGE_RE = re.compile(r"^([A-Za-z]+)(\d+):([A-Za-z]+)(\d+)$")


# ---------------------------------------------------------------------------------------------
# Layout arithmetic, written from the rules rather than from our C++ code.

def block_count(last_row, header_rows, rows_per_block):
    """Blocks needed for the data rows: ceil((R - H) / S), never below zero. S must be positive."""
    data = last_row - header_rows
    if data <= 0:
        return 0
    return -(-data // rows_per_block)


def new_row(row, header_rows, rows_per_block):
    """Where source row `row` lands in the new sheet when it belongs to a body range."""
    if row <= header_rows:
        return row
    return row + header_rows * ((row - header_rows - 1) // rows_per_block)


def expected_title(existing_names):
    taken = {n.casefold() for n in existing_names}
    if NEW_TITLE.casefold() not in taken:
        return NEW_TITLE
    n = 1
    while f"{NEW_TITLE}{n}".casefold() in taken:
        n += 1
    return f"{NEW_TITLE}{n}"


def carry_merges(merge_refs, header_rows, rows_per_block, blocks):
    """Returns (merged ranges expected in the new sheet, the merge lines expected on stdout).

    A header range is repeated in every block. A body range is mapped row by row and cut wherever
    a header copy interrupts it; only pieces covering more than one cell are merged."""
    merges, lines = [], []
    for ref in merge_refs:
        m = RANGE_RE.match(ref)
        if not m:
            raise ValueError(f"unexpected merge text {ref!r} in the input")
        c1, r1, c2, r2 = m.group(1), int(m.group(2)), m.group(3), int(m.group(4))
        if r2 <= header_rows:
            step = header_rows + rows_per_block
            merges += [f"{c1}{r1 + k * step}:{c2}{r2 + k * step}" for k in range(blocks)]
        else:
            pieces = []
            for r in range(r1, r2 + 1):
                t = new_row(r, header_rows, rows_per_block)
                if pieces and pieces[-1][1] == t - 1:
                    pieces[-1][1] = t
                else:
                    pieces.append([t, t])
            texts = [f"{c1}{a}:{c2}{b}" for a, b in pieces]
            lines += [ref, ",".join(texts)]
            one_column = column_index_from_string(c1.upper()) == column_index_from_string(c2.upper())
            merges += [t for t, (a, b) in zip(texts, pieces) if not (a == b and one_column)]
        lines.append("run ok")
    return merges, lines


# ---------------------------------------------------------------------------------------------
# Raw package reading: relationships, sheet parts, merges in file order.

def _rels_path(part):
    d, name = posixpath.split(part)
    return posixpath.join(d, "_rels", name + ".rels")


def _resolve(base_part, target):
    if target.startswith("/"):
        return target.lstrip("/")
    return posixpath.normpath(posixpath.join(posixpath.dirname(base_part), target))


def _read_rels(zf, part):
    name = _rels_path(part) if part else "_rels/.rels"
    if name not in zf.namelist():
        return []
    root = ET.fromstring(zf.read(name))
    return [(r.get("Id"), r.get("Type"), _resolve(part, r.get("Target")) if r.get("TargetMode") != "External"
             else r.get("Target")) for r in root.iter(f"{{{NS_PKG_REL}}}Relationship")]


class Package:
    """The parts of one xlsx that this checker needs, read without openpyxl."""

    def __init__(self, path):
        self.zf = zipfile.ZipFile(path)
        self.workbook_part = next(t for _, ty, t in _read_rels(self.zf, "") if ty == REL_OFFICE_DOC)
        self.workbook_rels = _read_rels(self.zf, self.workbook_part)
        root = ET.fromstring(self.zf.read(self.workbook_part))
        by_id = {i: (ty, t) for i, ty, t in self.workbook_rels}
        self.sheets = []  # (name, sheetId, relationship type, part)
        for s in root.iter(f"{{{NS_MAIN}}}sheet"):
            rid = s.get(f"{{{NS_REL}}}id")
            ty, target = by_id.get(rid, (None, None))
            self.sheets.append((s.get("name"), s.get("sheetId"), ty, target))
        view = root.find(f"{{{NS_MAIN}}}bookViews/{{{NS_MAIN}}}workbookView")
        self.active_index = int(view.get("activeTab", "0")) if view is not None else 0
        styles = [t for _, ty, t in self.workbook_rels if ty == REL_STYLES]
        self.styles_part = styles[0] if styles else None

    def merge_refs(self, part):
        root = ET.fromstring(self.zf.read(part))
        return [m.get("ref") for m in root.iter(f"{{{NS_MAIN}}}mergeCell")]

    def content_type(self, part):
        root = ET.fromstring(self.zf.read("[Content_Types].xml"))
        for o in root.iter(f"{{{NS_CT}}}Override"):
            if o.get("PartName", "").lstrip("/") == part:
                return o.get("ContentType")
        ext = part.rsplit(".", 1)[-1].lower()
        for d in root.iter(f"{{{NS_CT}}}Default"):
            if d.get("Extension", "").lower() == ext:
                return d.get("ContentType")
        return None


def raw_filled_cells(zf, part):
    """Refs of the cells in a worksheet part that hold anything: a value, a formula or inline text."""
    filled = set()
    for c in ET.fromstring(zf.read(part)).iter(f"{{{NS_MAIN}}}c"):
        v = c.find(f"{{{NS_MAIN}}}v")
        if (v is not None and v.text) or c.find(f"{{{NS_MAIN}}}f") is not None \
                or c.find(f"{{{NS_MAIN}}}is") is not None:
            filled.add(c.get("r"))
    return filled


# ---------------------------------------------------------------------------------------------
# Cell values as openpyxl reads them.

def last_used(ws):
    """R and C counted over cells that hold a value; formatting alone does not count."""
    rows = [r for (r, c), cell in ws._cells.items() if cell.value is not None]
    cols = [c for (r, c), cell in ws._cells.items() if cell.value is not None]
    return (max(rows) if rows else 0), (max(cols) if cols else 0)


def _kind(value, data_type):
    if isinstance(value, bool):
        return "bool"
    if data_type == "e":
        return "error"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, (datetime, date, time, timedelta)):
        return "date"
    return "text"


def expected_content(src_f, src_v, row, col):
    """What a copy of source cell (row, col) must hold: None, ("formula", text) or (kind, value)."""
    cf = src_f._cells.get((row, col))
    if cf is None or cf.value is None:
        return None
    if cf.data_type == "f":
        cv = src_v._cells.get((row, col))
        if cv is None or cv.value is None:
            return ("formula", cf.value)
        return (_kind(cv.value, cv.data_type), cv.value)
    return (_kind(cf.value, cf.data_type), cf.value)


def actual_content(ws, row, col):
    c = ws._cells.get((row, col))
    if c is None or c.value is None:
        return None
    if c.data_type == "f":
        return ("formula", c.value)
    return (_kind(c.value, c.data_type), c.value)


def _style_key(cell):
    return (cell.number_format, repr(cell.font), repr(cell.fill), repr(cell.border),
            repr(cell.alignment), repr(cell.protection))


# ---------------------------------------------------------------------------------------------

def check(input_path, output_path, header_rows, rows_per_block, stdout_text=None):
    """Every way in which the output differs from what the input calls for, as a list of texts."""
    try:
        with zipfile.ZipFile(output_path) as z:
            problems = malformed_entries(z)
    except zipfile.BadZipFile as e:
        return [f"the output is not a zip file: {e}"]
    if problems:
        return problems
    add = problems.append

    src_pkg, out_pkg = Package(input_path), Package(output_path)
    src_names = [s[0] for s in src_pkg.sheets]
    title = expected_title(src_names)
    out_names = [s[0] for s in out_pkg.sheets]
    if out_names != src_names + [title]:
        add(f"sheet names {out_names}, expected {src_names + [title]}")
        return problems
    if out_pkg.active_index != src_pkg.active_index:
        add(f"active sheet index {out_pkg.active_index}, expected {src_pkg.active_index}")
    ids = [s[1] for s in out_pkg.sheets]
    if len(set(ids)) != len(ids):
        add(f"sheetId values repeat: {ids}")
    rel_ids = [i for i, _, _ in out_pkg.workbook_rels]
    if len(set(rel_ids)) != len(rel_ids):
        add(f"workbook relationship ids repeat: {rel_ids}")
    _, _, new_type, new_part = out_pkg.sheets[-1]
    if new_type != REL_WORKSHEET:
        add(f"new sheet's relationship type is {new_type}")
    if out_pkg.content_type(new_part) != CT_WORKSHEET:
        add(f"new part {new_part} has content type {out_pkg.content_type(new_part)}")

    problems += check_zip(src_pkg, out_pkg, new_part)

    wb_f = openpyxl.load_workbook(input_path)
    wb_v = openpyxl.load_workbook(input_path, data_only=True)
    out_wb = openpyxl.load_workbook(output_path)
    if wb_f.active.title != src_names[src_pkg.active_index]:
        add(f"openpyxl and the raw workbook disagree on the active sheet: {wb_f.active.title}")
    src_f, src_v = wb_f.active, wb_v[wb_f.active.title]
    out_ws = out_wb[title]
    src_part = src_pkg.sheets[src_pkg.active_index][3]

    last_row, last_col = last_used(src_f)
    blocks = block_count(last_row, header_rows, rows_per_block)
    step = header_rows + rows_per_block

    expected = {}
    for k in range(blocks):
        for i in range(1, step + 1):
            src_row = i if i <= header_rows else header_rows + k * rows_per_block + (i - header_rows)
            for col in range(1, last_col + 1):
                expected[(k * step + i, col)] = (src_row, col)

    filled = set()
    for (row, col), (sr, sc) in sorted(expected.items()):
        want = expected_content(src_f, src_v, sr, sc)
        got = actual_content(out_ws, row, col)
        ref = f"{get_column_letter(col)}{row}"
        if want != got:
            add(f"{ref} holds {got!r}, expected {want!r} (from source {get_column_letter(sc)}{sr})")
        if want is not None:
            filled.add(ref)
            want_fmt = src_f._cells[(sr, sc)].number_format
            got_cell = out_ws._cells.get((row, col))
            got_fmt = got_cell.number_format if got_cell is not None else None
            if got_fmt != want_fmt:
                add(f"{ref} number format {got_fmt!r}, expected {want_fmt!r}")
    for (row, col), cell in out_ws._cells.items():
        if cell.value is not None and (row, col) not in expected:
            add(f"{get_column_letter(col)}{row} holds {cell.value!r} outside the copied area")
    raw = raw_filled_cells(out_pkg.zf, new_part)
    if raw != filled:
        extra, missing = sorted(raw - filled), sorted(filled - raw)
        add(f"cells with content in {new_part}: unexpected {extra[:10]}, missing {missing[:10]}")

    source_merges = src_pkg.merge_refs(src_part)
    want_merges, want_lines = carry_merges(source_merges, header_rows, rows_per_block, blocks)
    got_merges = Counter(out_pkg.merge_refs(new_part))
    want_counts = Counter(want_merges)
    if got_merges != want_counts:
        add(f"merged ranges differ: unexpected or repeated {sorted((got_merges - want_counts).elements())}, "
            f"missing {sorted((want_counts - got_merges).elements())}")

    # Sheets other than the new one must look exactly as before, styles included: a rewritten
    # styles part that shifts existing formats would otherwise pass unnoticed.
    for name in src_names:
        a, b = wb_f[name], out_wb[name]
        if not hasattr(a, "_cells"):
            continue
        for key, cell in a._cells.items():
            other = b._cells.get(key)
            if other is None or other.value != cell.value or _style_key(other) != _style_key(cell):
                add(f"sheet {name!r} cell {cell.coordinate} changed")
                break

    if stdout_text is not None:
        directory, name = posixpath.split(input_path.replace("\\", "/"))
        want_out = want_lines + [f"{directory} {name}"]
        got_out = stdout_text.replace("\r\n", "\n").split("\n")
        if got_out and got_out[-1] == "":
            got_out.pop()
        if got_out != want_out:
            add(f"stdout lines {got_out}, expected {want_out}")
    return problems


def check_zip(src_pkg, out_pkg, new_part):
    problems = []
    src, out = src_pkg.zf, out_pkg.zf
    may_change = {"[Content_Types].xml", src_pkg.workbook_part, _rels_path(src_pkg.workbook_part),
                  "docProps/app.xml", "xl/styles.xml"}
    if src_pkg.styles_part:
        may_change.add(src_pkg.styles_part)
    src_names, out_names = src.namelist(), out.namelist()
    if len(set(out_names)) != len(out_names):
        problems.append("the output zip repeats an entry name")
    missing = [n for n in src_names if n not in out_names]
    extra = [n for n in out_names if n not in src_names]
    if missing:
        problems.append(f"entries missing from the output: {missing}")
    if extra != [new_part]:
        problems.append(f"entries added: {extra}, expected only {new_part}")
    for info in src.infolist():
        if info.filename in may_change or info.filename not in out_names:
            continue
        o = out.getinfo(info.filename)
        if (o.CRC, o.compress_type, o.compress_size, o.file_size) != \
                (info.CRC, info.compress_type, info.compress_size, info.file_size) \
                or out.read(info.filename) != src.read(info.filename):
            problems.append(f"entry {info.filename} was not copied raw "
                            f"(crc {o.CRC:08x}/{info.CRC:08x}, method {o.compress_type}/{info.compress_type}, "
                            f"size {o.compress_size}/{info.compress_size})")
    return problems


def malformed_entries(zf):
    problems = []
    for name in zf.namelist():
        if name.endswith((".xml", ".rels")):
            try:
                ET.fromstring(zf.read(name))
            except ET.ParseError as e:
                problems.append(f"entry {name} is not well-formed XML: {e}")
    return problems


def main():
    ap = argparse.ArgumentParser(description="Check a repeated-header output workbook against its input.")
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("header_rows", type=int)
    ap.add_argument("rows_per_block", type=int)
    ap.add_argument("--stdout", help="file holding what the tool printed on standard output")
    args = ap.parse_args()
    text = None
    if args.stdout:
        with open(args.stdout, encoding="utf-8") as f:
            text = f.read()
    problems = check(args.input, args.output, args.header_rows, args.rows_per_block, text)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
