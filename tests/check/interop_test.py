#!/usr/bin/python3
# interop_test.py: runs the batch tool on workbooks written by other programs and on broken
# inputs, and judges every result with check_output.py, which shares no code with the tool.
#
#     /usr/bin/python3 tests/check/interop_test.py --cli build/cli/xlsx-header-repeat-cli --data tests/data
#
# Each run works on a copy in a fresh temporary folder, never in the data folder. The last line
# printed is "N passed, M failed"; the exit status is 0 only when nothing failed.
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import zipfile
import zlib

# Importing the checker must not leave a __pycache__ folder in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_output  # noqa: E402

OUTPUT_SUFFIX = "修改后.xlsx"

# (fixture, (H, S) pairs). The pairs are chosen per file so that its merges land in the header,
# within a block, across block boundaries, across the header boundary, and with no header at all.
GOOD = [
    ("libreoffice_rich_text_dates_percent.xlsx", [(2, 2), (2, 3), (1, 3), (2, 1), (0, 4)]),
    ("工资表.xlsx", [(2, 2), (1, 1), (12, 3)]),
    ("title_添加表头_already_taken.xlsx", [(1, 2)]),
    ("exceljs_shared_formulas.xlsx", [(1, 1), (1, 3), (0, 4)]),
    ("exceljs_inline_rich_text.xlsx", [(2, 2), (2, 3), (1, 2)]),
    ("sheetjs_hidden_first_sheet.xlsx", [(2, 2), (2, 5), (0, 3)]),
    ("openpyxl_formulas_without_cached_values.xlsx", [(2, 2), (2, 4), (1, 3)]),
    ("xlsxwriter_chartsheet_image_before_active.xlsx", [(2, 2), (2, 3), (2, 5), (0, 6)]),
    ("gnumeric_two_row_header_merges.xlsx", [(3, 2), (3, 3), (2, 3), (1, 4), (0, 5)]),
    # Hand-made, one quirk each (make_quirk_fixtures.py). All share one table: title merge A1:E1,
    # column names in row 2, body merges B4:B6 B9:B10 E11:E12 over rows 3-12.
    ("quirk_no_r_attributes.xlsx", [(2, 2), (2, 3), (0, 5)]),
    ("quirk_prefixed_x_namespace.xlsx", [(2, 2), (2, 3), (1, 4)]),
    ("quirk_backslash_entry_names.xlsx", [(2, 2), (2, 3)]),
    ("quirk_data_descriptors.xlsx", [(2, 2), (2, 3)]),
    ("quirk_stored_entries.xlsx", [(2, 2), (2, 3)]),
    ("quirk_date1904.xlsx", [(2, 2), (1, 4)]),
    ("quirk_inline_strings_only.xlsx", [(2, 2), (2, 3), (0, 5)]),
    ("quirk_no_shared_strings_part.xlsx", [(2, 2), (2, 3), (1, 4)]),
    ("quirk_no_styles_part.xlsx", [(2, 2), (2, 3)]),
    ("quirk_rich_text_shared_strings.xlsx", [(2, 2), (2, 3), (0, 5)]),
    ("quirk_whitespace_preserved.xlsx", [(2, 2), (2, 3)]),
    ("quirk_escaped_control_chars.xlsx", [(2, 2), (2, 3)]),
    ("quirk_dimension_too_small.xlsx", [(2, 2), (2, 5), (3, 2)]),
    ("quirk_dimension_too_large.xlsx", [(2, 2), (2, 3), (20, 2)]),
    ("quirk_empty_rows.xlsx", [(2, 1), (2, 2), (2, 3)]),
    ("quirk_chartsheet_dialogsheet_before_active.xlsx", [(2, 2), (2, 3)]),
    ("quirk_active_tab_past_end.xlsx", [(2, 2), (2, 3)]),
    ("quirk_strict_open_xml.xlsx", [(2, 2), (2, 3), (1, 4)]),
    # activeTab="2" with two sheets: once a third sheet is added, the same number would name it.
    ("quirk_active_tab_one_past_end.xlsx", [(2, 2), (2, 3)]),
]

# A workbook every refusal below is built from or run against.
PLAIN = "工资表.xlsx"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run_cli(cli, args):
    # Generous: the ThreadSanitizer build inflates the 300 MB bomb about ten times slower than a
    # release build, and a busy machine slows it further; a hang still ends the test.
    p = subprocess.run([cli] + [str(a) for a in args], capture_output=True, timeout=600)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Failure(Exception):
    pass


def expect(cond, message):
    if not cond:
        raise Failure(message)


def run_good(cli, data, work, fixture, header_rows, rows_per_block):
    folder = tempfile.mkdtemp(dir=work)
    src = os.path.join(folder, fixture)
    shutil.copyfile(os.path.join(data, fixture), src)
    before = sha256(src)
    rc, out, err = run_cli(cli, [src, header_rows, rows_per_block])
    expect(rc == 0, f"exit {rc}, stderr {err.strip()!r}")
    expect(sha256(src) == before, "the input file changed")
    output = src + OUTPUT_SUFFIX
    expect(sorted(os.listdir(folder)) == sorted([fixture, fixture + OUTPUT_SUFFIX]),
           f"folder holds {sorted(os.listdir(folder))}")
    problems = check_output.check(src, output, header_rows, rows_per_block, out)
    expect(not problems, "\n      ".join(problems))


# ---------------------------------------------------------------------------------------------
# Broken inputs, made from the committed fixtures at run time.

def make_empty(path):
    open(path, "wb").close()


def make_text(path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("姓名,部门\n张三,销售部\n")


def make_plain_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "just a zip\n")
        z.writestr("data/table.csv", "a,b\n1,2\n")


def _rewrite(src, path, change):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            zout.writestr(info.filename, change(info.filename, zin.read(info.filename)))


def make_garbled_workbook(data):
    def build(path):
        _rewrite(os.path.join(data, PLAIN), path,
                 lambda name, b: b[: len(b) // 2] if name == "xl/workbook.xml" else b)
    return build


def write_zip(path, entries, claims=None):
    """Writes a deflated zip by hand so that an entry can state a size its data does not have.
    claims: {entry name: uncompressed size to declare}; a claim past 32 bits goes into a zip64
    extra field in both headers, as real zip64 writers do."""
    claims = claims or {}
    body, central = bytearray(), bytearray()
    for name, data in entries:
        raw = name.encode("utf-8")
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
        crc, size = zlib.crc32(data), claims.get(name, len(data))
        if size > 0xFFFFFFFF:
            extra = struct.pack("<HHQQ", 1, 16, size, len(packed))
            small_size = small_packed = 0xFFFFFFFF
            version = 45
        else:
            extra, small_size, small_packed, version = b"", size, len(packed), 20
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0x800, 8, 0, 0x21,
                            crc, small_packed, small_size, len(raw), len(extra)) + raw + extra + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 0x800, 8, 0, 0x21,
                               crc, small_packed, small_size, len(raw), len(extra), 0, 0, 0, 0,
                               offset) + raw + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(bytes(body + central + end))


def make_absurd_size(data, claimed):
    """A sound workbook whose sheet entry claims to unpack to `claimed` bytes."""
    def build(path):
        with zipfile.ZipFile(os.path.join(data, PLAIN)) as z:
            entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
        write_zip(path, entries, {"xl/worksheets/sheet1.xml": claimed})
    return build


def make_truncated(data):
    def build(path):
        with open(os.path.join(data, PLAIN), "rb") as f:
            whole = f.read()
        with open(path, "wb") as f:
            f.write(whole[: len(whole) // 2])
    return build


def make_inflation_bomb(data):
    """A 300 KB entry that inflates to 300 MB while its headers claim 1000 bytes."""
    def build(path):
        with zipfile.ZipFile(os.path.join(data, PLAIN)) as z:
            entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
        entries = [(n, b"<styleSheet>" + b" " * 300_000_000 if n == "xl/styles.xml" else b) for n, b in entries]
        write_zip(path, entries, {"xl/styles.xml": 1000})
    return build


def make_with_sheet(data, change):
    """The plain workbook with its sheet XML passed through `change`."""
    def build(path):
        def edit(name, b):
            if name != "xl/worksheets/sheet1.xml":
                return b
            changed = change(b.decode("utf-8"))
            assert changed != b.decode("utf-8"), "the edit did not apply"
            return changed.encode("utf-8")
        _rewrite(os.path.join(data, PLAIN), path, edit)
    return build


def make_duplicate_entry(data):
    def build(path):
        with zipfile.ZipFile(os.path.join(data, PLAIN)) as z:
            entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
        entries.append(("xl/Worksheets/Sheet1.xml", b"<worksheet/>"))
        write_zip(path, entries)
    return build


def make_folder(path):
    os.mkdir(path)


def copy_of(data, fixture):
    def build(path):
        shutil.copyfile(os.path.join(data, fixture), path)
    return build


def bad_cases(data):
    """(name, file name, how to make it or None for absent, H, S, exit code, message, exact?)
    Messages use {P} for the input path as passed."""
    plain = copy_of(data, PLAIN)
    return [
        ("missing file", "不存在.xlsx", None, 2, 2, 1, "找不到文件：{P}", True),
        ("empty file", "空.xlsx", make_empty, 2, 2, 1, "无法打开 {P}：文件是空的，不是 xlsx 工作簿。", True),
        ("text renamed .xlsx", "名单.xlsx", make_text, 2, 2, 1,
         "无法打开 {P}：这不是 xlsx 工作簿（文件不是 zip 格式，可能已损坏或只是改了扩展名）。", True),
        ("zip without workbook", "archive.xlsx", make_plain_zip, 2, 2, 1,
         "无法打开 {P}：这个 zip 文件不是 xlsx 工作簿（找不到工作簿部件）。", True),
        ("truncated workbook part", "damaged.xlsx", make_garbled_workbook(data), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，部件 xl/workbook.xml 无法读取", False),
        ("absurd unpacked size 3.9 GB", "bomb.xlsx", make_absurd_size(data, 3_900_000_000), 2, 2, 1,
         "无法打开 {P}：部件 xl/worksheets/sheet1.xml 解压后", False),
        ("absurd unpacked size 5 GB (zip64)", "bomb64.xlsx", make_absurd_size(data, 5_000_000_000), 2, 2, 1,
         "无法打开 {P}：部件 xl/worksheets/sheet1.xml 解压后", False),
        ("truncated zip", "cut.xlsx", make_truncated(data), 2, 2, 1,
         "无法打开 {P}：文件不完整（zip 目录缺失），可能没有下载或复制完整，请重新获取这个文件。", True),
        ("inflates far past its stated size", "bomb-actual.xlsx", make_inflation_bomb(data), 2, 2, 1,
         "无法打开 {P}：部件 xl/styles.xml 解压后超过 256 MB，不像正常的工作簿，已拒绝处理。", True),
        ("sheet XML not well-formed", "broken-sheet.xlsx",
         make_with_sheet(data, lambda x: x.replace("</sheetData>", "</row></sheetData>")), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（XML 格式错误", False),
        ("shared-string index out of range", "sst.xlsx",
         make_with_sheet(data, lambda x: x.replace('<c r="B4" s="3" t="s"><v>7</v>', '<c r="B4" s="3" t="s"><v>13</v>')),
         2, 2, 1, "无法打开 {P}：工作簿已损坏，工作表“工资”的单元格 B4 引用了不存在的共享字符串（编号 13，共享字符串表只有 13 项）。",
         True),
        ("shared-string index not a number", "sst-text.xlsx",
         make_with_sheet(data, lambda x: x.replace('<c r="B4" s="3" t="s"><v>7</v>', '<c r="B4" s="3" t="s"><v>7a</v>')),
         2, 2, 1, "无法打开 {P}：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（单元格 B4 的共享字符串编号“7a”无效）。",
         True),
        ("style index out of range", "style.xlsx",
         make_with_sheet(data, lambda x: x.replace('<c r="C6" s="4"', '<c r="C6" s="400"')), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，工作表“工资”的单元格 C6 使用了不存在的单元格格式（编号 400，样式表只有 ", False),
        ("style index at 2^32 - 1", "style-max.xlsx",
         make_with_sheet(data, lambda x: x.replace('<c r="C6" s="4"', '<c r="C6" s="4294967295"')), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，工作表“工资”的单元格 C6 使用了不存在的单元格格式（编号 4294967295，样式表只有 ", False),
        ("style index not a number", "style-text.xlsx",
         make_with_sheet(data, lambda x: x.replace('<c r="C6" s="4"', '<c r="C6" s="299999999999,9"')), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（单元格 C6 的样式编号“299999999999,9”无效）。", True),
        ("cell column beyond XFD", "wide.xlsx",
         make_with_sheet(data, lambda x: x.replace('<c r="C6"', '<c r="XFE6"')), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（列号超出工作表范围）。", True),
        ("cell row beyond 1048576", "tall.xlsx",
         make_with_sheet(data, lambda x: x.replace('<row r="7"', '<row r="1048577"').replace('r="A7"', 'r="A1048577"')
                         .replace('r="B7"', 'r="B1048577"').replace('r="C7"', 'r="C1048577"')), 2, 2, 1,
         "无法打开 {P}：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（行号 1048577 超出工作表范围）。", True),
        ("merge range that cannot be parsed", "merge.xlsx",
         make_with_sheet(data, lambda x: x.replace('<mergeCell ref="A1:C1"/>', '<mergeCell ref="A1:C"/>')), 2, 2, 1,
         "合并单元格区域“A1:C”无法识别，已停止生成。", True),
        ("two entries under one name", "dup.xlsx", make_duplicate_entry(data), 2, 2, 1,
         "无法打开 {P}：文件已损坏：压缩包里有两个同名的条目 xl/Worksheets/Sheet1.xml。", True),
        ("path is a folder", "文件夹.xlsx", make_folder, 2, 2, 1, "无法读取文件：{P}（这是一个文件夹）。", True),
        ("legacy xls renamed", "legacy_xls_renamed.xlsx", copy_of(data, "legacy_xls_renamed.xlsx"), 2, 2, 1,
         "无法打开 {P}：这是旧版 Excel 97-2003 工作簿（.xls），请先在 Excel 中另存为 .xlsx。", True),
        ("encrypted workbook", "encrypted_open_password.xlsx", copy_of(data, "encrypted_open_password.xlsx"),
         2, 2, 1, "无法打开 {P}：工作簿设置了打开密码（已加密），请先在 Excel 中取消密码并另存为 .xlsx。", True),
        ("chartsheet active", "chartsheet_active.xlsx", copy_of(data, "chartsheet_active.xlsx"), 1, 2, 1,
         "无法处理 {P}：活动工作表", False),
        ("negative header rows", PLAIN, plain, -1, 2, 1, "表头行数不能小于 0。", True),
        ("zero rows per block", PLAIN, plain, 2, 0, 1, "行数间隔必须大于 0。", True),
        ("negative rows per block", PLAIN, plain, 2, -2, 1, "行数间隔必须大于 0。", True),
        ("header rows not a number", PLAIN, plain, "abc", 2, 2, None, False),
        ("rows per block not an integer", PLAIN, plain, 2, "1.5", 2, None, False),
        ("argument missing", PLAIN, plain, 2, None, 2, None, False),
    ]


def run_bad(cli, work, name, file_name, build, header_rows, rows_per_block, code, message, exact):
    folder = tempfile.mkdtemp(dir=work)
    src = os.path.join(folder, file_name)
    if build:
        build(src)
    before = sha256(src) if build and os.path.isfile(src) else None
    args = [src, header_rows] + ([] if rows_per_block is None else [rows_per_block])
    rc, out, err = run_cli(cli, args)
    expect(rc == code, f"exit {rc}, expected {code}; stderr {err.strip()!r}")
    if message is not None:
        lines = err.splitlines()
        expect(len(lines) == 1, f"stderr has {len(lines)} lines: {err!r}")
        want = message.format(P=src)
        got = lines[0]
        expect(got == want if exact else got.startswith(want), f"stderr {got!r}, expected {want!r}"
               + ("" if exact else " at its start"))
    left = sorted(os.listdir(folder))
    expect(left == ([file_name] if build else []), f"folder holds {left}")
    if build and os.path.isfile(src):
        expect(sha256(src) == before, "the input file changed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    args = ap.parse_args()
    cli, data = os.path.abspath(args.cli), os.path.abspath(args.data)

    passed = failed = 0
    # A space and Chinese characters in the folder path, as on a typical desktop.
    work = tempfile.mkdtemp(prefix="xhr 互操作 ")
    try:
        cases = [(f"{fx} H={h} S={s}", run_good, (cli, data, work, fx, h, s))
                 for fx, pairs in GOOD for h, s in pairs]
        cases += [(c[0], run_bad, (cli, work) + c) for c in bad_cases(data)]
        for name, fn, fn_args in cases:
            try:
                fn(*fn_args)
                passed += 1
                print(f"PASS  {name}")
            except Failure as e:
                failed += 1
                print(f"FAIL  {name}\n      {e}")
            except Exception:
                failed += 1
                print(f"FAIL  {name}\n      " + traceback.format_exc().replace("\n", "\n      "))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
