#!/usr/bin/python3
# check_output.py: independent reader that decides whether an output workbook is the correct
# repeated-header copy of its input. It works from openpyxl and the raw zip/XML only, so a fault
# in our own workbook layer cannot hide itself here.
#
#     /usr/bin/python3 tests/check/check_output.py INPUT.xlsx OUTPUT.xlsx H S [--stdout FILE]
#
# Prints each problem found and exits 1, or prints "OK" and exits 0.
import argparse
import os
import posixpath
import re
import shutil
import sys
import tempfile
import zipfile
from collections import Counter
from datetime import date, datetime, time, timedelta
from urllib.parse import unquote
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
REL_SHARED_STRINGS = NS_REL + "/sharedStrings"
CT_WORKSHEET = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"

# Strict Open XML names for the transitional namespaces above (and for the relationship types
# built on NS_REL). A Strict package is read through this table, so every check below applies to
# it unchanged; a transitional package is read as it stands.
STRICT_NAMES = {
    b"http://purl.oclc.org/ooxml/spreadsheetml/main": NS_MAIN.encode(),
    b"http://purl.oclc.org/ooxml/officeDocument/relationships": NS_REL.encode(),
    b"http://purl.oclc.org/ooxml/drawingml/main": b"http://schemas.openxmlformats.org/drawingml/2006/main",
    b"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing":
        b"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    b"http://purl.oclc.org/ooxml/drawingml/chart": b"http://schemas.openxmlformats.org/drawingml/2006/chart",
}
STRICT_OFFICE_DOC = "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"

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

def part_key(name):
    """Part names compare without regard to case, and some writers put `\\` between folders."""
    return name.replace("\\", "/").lstrip("/").lower()


def _rels_path(part):
    d, name = posixpath.split(part)
    return posixpath.join(d, "_rels", name + ".rels")


def _resolve(base_part, target):
    target = unquote(target).replace("\\", "/")
    if target.startswith("/"):
        return target.lstrip("/")
    return posixpath.normpath(posixpath.join(posixpath.dirname(base_part), target))


def _transitional(data):
    for strict, transitional in STRICT_NAMES.items():
        data = data.replace(strict, transitional)
    return data


class Package:
    """The parts of one xlsx that this checker needs, read without openpyxl."""

    def __init__(self, path):
        self.path = path
        self.zf = zipfile.ZipFile(path)
        self.entries = {}  # part_key -> entry name as stored
        for name in self.zf.namelist():
            self.entries.setdefault(part_key(name), name)
        self.backslash_names = any("\\" in n for n in self.zf.namelist())
        self.strict = self.has("_rels/.rels") and STRICT_OFFICE_DOC.encode() in self.read("_rels/.rels")
        self.workbook_part = next(t for _, ty, t, _ in self.rels("") if ty == REL_OFFICE_DOC)
        self.workbook_rels = [r[:3] for r in self.rels(self.workbook_part)]
        root = self.xml(self.workbook_part)
        by_id = {i: (ty, t) for i, ty, t in self.workbook_rels}
        self.sheets = []  # (name, sheetId, relationship type, part)
        for s in root.iter(f"{{{NS_MAIN}}}sheet"):
            rid = s.get(f"{{{NS_REL}}}id")
            ty, target = by_id.get(rid, (None, None))
            self.sheets.append((s.get("name"), s.get("sheetId"), ty, target))
        view = root.find(f"{{{NS_MAIN}}}bookViews/{{{NS_MAIN}}}workbookView")
        self.active_tab = int(view.get("activeTab", "0")) if view is not None else 0
        # The sheet Excel opens on: an activeTab past the sheet list opens the first sheet.
        self.active_index = self.active_tab if 0 <= self.active_tab < len(self.sheets) else 0
        styles = [t for _, ty, t in self.workbook_rels if ty == REL_STYLES]
        self.styles_part = styles[0] if styles else None
        strings = [t for _, ty, t in self.workbook_rels if ty == REL_SHARED_STRINGS]
        self.strings_part = strings[0] if strings else None

    def has(self, part):
        return part_key(part) in self.entries

    def read(self, part):
        return self.zf.read(self.entries[part_key(part)])

    def xml(self, part):
        data = self.read(part)
        return ET.fromstring(_transitional(data) if self.strict else data)

    def rels(self, part):
        """(Id, type, resolved target or external URI, external?) for each relationship of `part`."""
        name = _rels_path(part) if part else "_rels/.rels"
        if not self.has(name):
            return []
        out = []
        for r in self.xml(name).iter(f"{{{NS_PKG_REL}}}Relationship"):
            external = r.get("TargetMode") == "External"
            target = r.get("Target") if external else _resolve(part, r.get("Target"))
            out.append((r.get("Id"), r.get("Type"), target, external))
        return out

    def merge_refs(self, part):
        return [m.get("ref") for m in self.xml(part).iter(f"{{{NS_MAIN}}}mergeCell")]

    def content_type(self, part):
        root = self.xml("[Content_Types].xml")
        for o in root.iter(f"{{{NS_CT}}}Override"):
            if part_key(o.get("PartName", "")) == part_key(part):
                return o.get("ContentType")
        ext = part.rsplit(".", 1)[-1].lower() if "." in posixpath.basename(part_key(part)) else ""
        for d in root.iter(f"{{{NS_CT}}}Default"):
            if d.get("Extension", "").lower() == ext:
                return d.get("ContentType")
        return None

    def openpyxl_path(self, folder):
        """A path openpyxl 3.0 can load: the file itself, or a copy with `/` in its entry names and
        transitional namespaces when the file has backslash names or is Strict, neither of which
        that openpyxl reads."""
        if not (self.strict or self.backslash_names):
            return self.path
        copy = os.path.join(folder, f"{len(os.listdir(folder))}.xlsx")
        with zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED) as z:
            for name in self.zf.namelist():
                data = self.zf.read(name)
                z.writestr(name.replace("\\", "/"), _transitional(data) if self.strict else data)
        return copy


def raw_filled_cells(pkg, part):
    """Refs of the cells in a worksheet part that hold anything: a value, a formula or inline text."""
    filled = set()
    for c in pkg.xml(part).iter(f"{{{NS_MAIN}}}c"):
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
        add(f"active sheet index {out_pkg.active_index} (activeTab {out_pkg.active_tab}), "
            f"expected {src_pkg.active_index} (activeTab {src_pkg.active_tab} in the input)")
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
    problems += check_structure(src_pkg, out_pkg, new_part)

    folder = tempfile.mkdtemp(prefix="check_output_")
    try:
        wb_f = openpyxl.load_workbook(src_pkg.openpyxl_path(folder))
        wb_v = openpyxl.load_workbook(src_pkg.openpyxl_path(folder), data_only=True)
        try:
            out_wb = openpyxl.load_workbook(out_pkg.openpyxl_path(folder))
        except Exception as e:  # a damaged output is a finding, not a crash of the checker
            add(f"openpyxl cannot load the output: {type(e).__name__}: {e}")
            return problems
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    active_name = src_names[src_pkg.active_index]
    # openpyxl has no active sheet when activeTab lies past the sheet list.
    if wb_f.active is not None and wb_f.active.title != active_name:
        add(f"openpyxl and the raw workbook disagree on the active sheet: {wb_f.active.title}")
    src_f, src_v = wb_f[active_name], wb_v[active_name]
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
    raw = raw_filled_cells(out_pkg, new_part)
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
    may_change = {part_key(n) for n in ("[Content_Types].xml", src_pkg.workbook_part,
                                        _rels_path(src_pkg.workbook_part), "docProps/app.xml", "xl/styles.xml")}
    if src_pkg.styles_part:
        may_change.add(part_key(src_pkg.styles_part))
    src, out = src_pkg.zf, out_pkg.zf
    src_names, out_names = src.namelist(), out.namelist()
    if len({part_key(n) for n in out_names}) != len(out_names):
        problems.append("the output zip repeats an entry name")
    missing = [n for n in src_names if not out_pkg.has(n)]
    extra = [n for n in out_names if not src_pkg.has(n)]
    if missing:
        problems.append(f"entries missing from the output: {missing}")
    if [part_key(n) for n in extra] != [part_key(new_part)]:
        problems.append(f"entries added: {extra}, expected only {new_part}")
    for info in src.infolist():
        if part_key(info.filename) in may_change or not out_pkg.has(info.filename):
            continue
        o = out.getinfo(out_pkg.entries[part_key(info.filename)])
        if o.filename != info.filename:
            problems.append(f"entry {info.filename!r} was renamed to {o.filename!r}")
        if (o.CRC, o.compress_type, o.compress_size, o.file_size) != \
                (info.CRC, info.compress_type, info.compress_size, info.file_size) \
                or out.read(o.filename) != src.read(info.filename):
            problems.append(f"entry {info.filename} was not copied raw "
                            f"(crc {o.CRC:08x}/{info.CRC:08x}, method {o.compress_type}/{info.compress_type}, "
                            f"size {o.compress_size}/{info.compress_size})")
    return problems


# ---------------------------------------------------------------------------------------------
# Structure of the whole output package and of the new sheet, from the raw XML. Package-wide
# faults count only when the input does not have them already: the tool is not asked to mend
# its input, only not to break it.

CELL_RE = re.compile(r"^([A-Za-z]{1,3})(\d+)$")


def _cell_pos(ref):
    m = CELL_RE.match(ref or "")
    if not m:
        return None
    return int(m.group(2)), column_index_from_string(m.group(1).upper())


def _is_xml_part(pkg, name):
    ct = pkg.content_type(name) or ""
    return name.lower().endswith((".xml", ".rels")) or ct.endswith("xml")


def package_faults(pkg):
    """Content types, relationships, and the workbook's sheet list."""
    faults = []
    types = pkg.xml("[Content_Types].xml")
    overrides = Counter(part_key(o.get("PartName", "")) for o in types.iter(f"{{{NS_CT}}}Override"))
    defaults = Counter(d.get("Extension", "").lower() for d in types.iter(f"{{{NS_CT}}}Default"))
    faults += [f"[Content_Types].xml has {n} Overrides for /{k}" for k, n in overrides.items() if n > 1]
    faults += [f"[Content_Types].xml has {n} Defaults for .{k}" for k, n in defaults.items() if n > 1]
    for name in pkg.zf.namelist():
        if name.endswith(("/", "\\")) or part_key(name) == "[content_types].xml":
            continue
        if pkg.content_type(name) is None:
            faults.append(f"part {name} has no content type")
        if part_key(name).endswith(".rels"):
            d, base = posixpath.split(part_key(name))
            if posixpath.basename(d) != "_rels":
                continue
            owner = posixpath.join(posixpath.dirname(d), base[: -len(".rels")])
            owner = "" if owner == "" else pkg.entries.get(part_key(owner), owner)
            rels = pkg.rels(owner)
            ids = Counter(i for i, _, _, _ in rels)
            faults += [f"{name}: relationship id {i} appears {n} times" for i, n in ids.items() if n > 1]
            faults += [f"{name}: relationship {i} points at {t}, which is not in the package"
                       for i, _, t, external in rels if not external and not pkg.has(t)]
    sheet_ids = Counter(s[1] for s in pkg.sheets)
    faults += [f"sheetId {i} is used by {n} sheets" for i, n in sheet_ids.items() if n > 1]
    names = Counter((s[0] or "").casefold() for s in pkg.sheets)
    faults += [f"sheet name {n!r} is used {k} times (ignoring case)" for n, k in names.items() if k > 1]
    return faults


def new_sheet_faults(pkg, new_part):
    """The new sheet: merges, row and cell order, string and style indexes."""
    faults = []
    raw_root = ET.fromstring(pkg.read(new_part))
    book_root = ET.fromstring(pkg.read(pkg.workbook_part))
    ns = lambda el: el.tag[1:].split("}")[0] if el.tag.startswith("{") else ""  # noqa: E731
    if ns(raw_root) != ns(book_root):
        faults.append(f"{new_part} is in namespace {ns(raw_root)!r}, the workbook in {ns(book_root)!r}")
    root = pkg.xml(new_part)

    ranges = []
    for ref in (m.get("ref") for m in root.iter(f"{{{NS_MAIN}}}mergeCell")):
        a, _, b = (ref or "").partition(":")
        p, q = _cell_pos(a), _cell_pos(b or a)
        if p is None or q is None:
            faults.append(f"merged range {ref!r} is not a range")
            continue
        (r1, c1), (r2, c2) = p, q
        if (r1, c1) == (r2, c2):
            faults.append(f"merged range {ref} covers a single cell")
        if r1 > r2 or c1 > c2:
            faults.append(f"merged range {ref} runs backwards")
        ranges.append((min(r1, r2), min(c1, c2), max(r1, r2), max(c1, c2), ref))
    ranges.sort()
    for i, (r1, c1, r2, c2, ref) in enumerate(ranges):
        for s1, d1, s2, d2, other in ranges[i + 1:]:
            if s1 > r2:
                break
            if d1 <= c2 and c1 <= d2:
                faults.append(f"merged ranges {ref} and {other} overlap")

    sst = pkg.xml(pkg.strings_part) if pkg.strings_part and pkg.has(pkg.strings_part) else None
    strings = 0 if sst is None else len(sst.findall(f"{{{NS_MAIN}}}si"))
    styles = pkg.xml(pkg.styles_part) if pkg.styles_part and pkg.has(pkg.styles_part) else None
    xfs = styles.find(f"{{{NS_MAIN}}}cellXfs") if styles is not None else None
    xf_count = 0 if xfs is None else len(xfs.findall(f"{{{NS_MAIN}}}xf"))

    last_row = 0
    for row in root.iter(f"{{{NS_MAIN}}}row"):
        r = int(row.get("r")) if row.get("r") else last_row + 1
        if r <= last_row:
            faults.append(f"row {r} follows row {last_row}")
        last_row = r
        last_col = 0
        for c in row.findall(f"{{{NS_MAIN}}}c"):
            pos = _cell_pos(c.get("r")) if c.get("r") else (r, last_col + 1)
            if pos is None or pos[0] != r:
                faults.append(f"cell {c.get('r')!r} in row {r}")
                continue
            ref = c.get("r") or f"{get_column_letter(pos[1])}{r}"
            if pos[1] <= last_col:
                faults.append(f"cell {ref} follows column {get_column_letter(last_col)} in its row")
            last_col = pos[1]
            if c.get("t") == "s":
                v = c.find(f"{{{NS_MAIN}}}v")
                if v is None or not (v.text or "").strip().isdigit() or int(v.text) >= strings:
                    faults.append(f"cell {ref}: shared string {None if v is None else v.text!r} "
                                  f"outside the table of {strings}")
            if c.get("s") is not None and not (c.get("s").isdigit() and int(c.get("s")) < xf_count):
                faults.append(f"cell {ref}: style {c.get('s')!r} outside cellXfs' {xf_count} formats")
        if row.get("s") is not None and not (row.get("s").isdigit() and int(row.get("s")) < xf_count):
            faults.append(f"row {r}: style {row.get('s')!r} outside cellXfs' {xf_count} formats")
    return faults


def check_structure(src_pkg, out_pkg, new_part):
    problems = []
    for name in out_pkg.zf.namelist():
        if not _is_xml_part(out_pkg, name):
            continue
        if src_pkg.has(name) and src_pkg.read(name) == out_pkg.read(name):
            continue
        try:
            out_pkg.xml(name)
        except ET.ParseError as e:
            problems.append(f"entry {name} is not well-formed XML: {e}")
    if problems:
        return problems
    known = set(package_faults(src_pkg))
    problems += [f for f in package_faults(out_pkg) if f not in known]
    problems += new_sheet_faults(out_pkg, new_part)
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
