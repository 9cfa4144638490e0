#!/usr/bin/env python3
"""cli_test.py: the batch front end's arguments: exit code, the stderr line, output present or absent."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

CT = """<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""
WB = """<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WB_RELS = """<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>"""
SHEET = """<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row></sheetData></worksheet>"""


def make_workbook(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", CT), ("_rels/.rels", RELS), ("xl/workbook.xml", WB),
                           ("xl/_rels/workbook.xml.rels", WB_RELS), ("xl/worksheets/sheet1.xml", SHEET)]:
            z.writestr(name, data)


def make_damaged_workbook(path):
    """The workbook with one byte of its sheet changed after it was stored: the CRC no longer fits."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in [("[Content_Types].xml", CT), ("_rels/.rels", RELS), ("xl/workbook.xml", WB),
                           ("xl/_rels/workbook.xml.rels", WB_RELS), ("xl/worksheets/sheet1.xml", SHEET)]:
            z.writestr(name, data)
    with open(path, "r+b") as f:
        data = f.read()
        at = data.index(b"<v>2</v>")
        f.seek(at + 3)
        f.write(b"3")


# Two worksheets: S, active, and 明细 after it.
TWO_CT = CT.replace("</Types>", '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
TWO_WB = WB.replace("</sheets>", '<sheet name="明细" sheetId="2" r:id="rId2"/></sheets>')
TWO_WB_RELS = WB_RELS.replace("</Relationships>", '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/></Relationships>')


def detail_sheet():
    rows = ['<row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c><c r="B1" t="inlineStr"><is><t>工资</t></is></c></row>']
    for r in range(2, 8):
        rows.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>员工%d</t></is></c><c r="B%d"><v>%d</v></c></row>'
                    % (r, r, r, r, 1000 * r))
    return SHEET.replace(SHEET[SHEET.index("<sheetData>"):SHEET.index("</sheetData>")], "<sheetData>" + "".join(rows))


def make_two_sheet_workbook(path, second_name="明细"):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", TWO_CT), ("_rels/.rels", RELS),
                           ("xl/workbook.xml", TWO_WB.replace('name="明细"', 'name="%s"' % second_name)),
                           ("xl/_rels/workbook.xml.rels", TWO_WB_RELS), ("xl/worksheets/sheet1.xml", SHEET),
                           ("xl/worksheets/sheet2.xml", detail_sheet())]:
            z.writestr(name, data)


def cells(ws):
    """Every cell holding a value: (row, column) -> value."""
    return {(c.row, c.column): c.value for row in ws.iter_rows() for c in row if c.value is not None}


def repeated(source, header_rows, rows_per_block):
    """What 添加表头 must hold for `source` cells, worked out here without the tool's layout code."""
    last = max(r for r, _ in source)
    blocks = -(-(last - header_rows) // rows_per_block)
    out = {}
    for k in range(blocks):
        top = k * (header_rows + rows_per_block)
        sources = list(range(1, header_rows + 1)) + [header_rows + k * rows_per_block + j for j in range(1, rows_per_block + 1)]
        for offset, src in enumerate(sources, start=1):
            out.update({(top + offset, c): v for (r, c), v in source.items() if r == src})
    return out


def copies_sheet(name, header_rows, rows_per_block):
    """A check that the output's 添加表头 repeats the input's sheet `name`, read back with openpyxl."""
    def check(input_path, output_path):
        import openpyxl
        source = cells(openpyxl.load_workbook(input_path)[name])
        got = cells(openpyxl.load_workbook(output_path)["添加表头"])
        want = repeated(source, header_rows, rows_per_block)
        return [] if got == want else ["添加表头 holds %r, wanted %r" % (got, want)]
    return check


def entries(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i.filename) for i in z.infolist()}


def exit_problems(p, code, err_line):
    """What is wrong with a finished run's exit code and first stderr line."""
    problems = []
    if p.returncode != code:
        problems.append("exit %d, wanted %d" % (p.returncode, code))
    if err_line is not None and p.stderr.splitlines()[:1] != [err_line]:
        problems.append("stderr %r" % p.stderr)
    return problems


MAIL = ["--smtp", "smtp.example.com", "--smtp-user", "a@example.com", "--from", "a@example.com"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--data", required=True)
    opts = ap.parse_args()
    cli = os.path.abspath(opts.cli)
    os.environ.pop("XHR_SMTP_PASSWORD", None)
    work = tempfile.mkdtemp(prefix="xhr-cli-")
    passed = failed = 0
    try:
        make_workbook(os.path.join(work, "工资.xlsx"))
        make_damaged_workbook(os.path.join(work, "损坏.xlsx"))
        out = os.path.join(work, "工资.xlsx修改后.xlsx")
        usage = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
        gap_refusal = "--gap 需要一个不小于 0 的整数（每块之后的空行数）。"
        # (name, args, exit code, stderr first line or None, output expected, stdout expected)
        cases = [
            ("relative path lands beside the input", ["工资.xlsx", "1", "1"], 0, None, True,
             "%s 工资.xlsx\n" % work),
            ("help", ["--help"], 0, None, False, None),
            ("too few arguments", ["工资.xlsx", "1"], 2, "参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。", False, None),
            ("decimal header rows", ["工资.xlsx", "2.5", "1"], 2, "表头行数必须是整数，现在是“2.5”。", False, None),
            ("text interval", ["工资.xlsx", "1", "abc"], 2, "行数间隔必须是整数，现在是“abc”。", False, None),
            ("two signs", ["工资.xlsx", "+-3", "1"], 2, "表头行数必须是整数，现在是“+-3”。", False, None),
            ("interval out of range", ["工资.xlsx", "1", "99999999999"], 2, "行数间隔超出范围，现在是“99999999999”。", False, None),
            ("bad level", ["--level", "0", "工资.xlsx", "1", "1"], 2, "--level 需要 1 到 9 之间的整数。", False, None),
            ("negative gap", ["--gap", "-1", "工资.xlsx", "1", "1"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            ("gap not a number", ["工资.xlsx", "1", "1", "--gap", "一"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            ("gap without its number", ["工资.xlsx", "1", "1", "--gap"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            ("all options", ["--keep-format", "--gap", "2", "--page-break", "--quiet", "工资.xlsx", "1", "1"], 0, None, True, None),
            # CLI11's own English text stays out of the refusal.
            ("value given to a flag", ["工资.xlsx", "1", "1", "--pdf=x"], 2, "选项 --pdf 不带值，现在是“--pdf=x”。", False, ""),
            ("fit width among the options", ["工资.xlsx", "--fit-width", "1", "1"], 0, None, True, None),
            ("value given to fit width", ["--fit-width=是", "工资.xlsx", "1", "1"], 2,
             "选项 --fit-width 不带值，现在是“--fit-width=是”。", False, ""),
            ("zero interval", ["工资.xlsx", "1", "0"], 1, "行数间隔必须大于 0。", False, ""),
            ("negative header", ["工资.xlsx", "-1", "2"], 1, "表头行数不能小于 0。", False, ""),
            ("missing file", ["无.xlsx", "1", "1"], 1, "找不到文件：%s" % os.path.join(work, "无.xlsx"), False, ""),
            # libzip's own English text stays out of the sentence; its code is kept.
            ("damaged entry", ["损坏.xlsx", "1", "1"], 1,
             "无法打开 %s：工作簿已损坏，部件 xl/worksheets/sheet1.xml 无法读取（数据校验（CRC）不符，内容已损坏，libzip 错误码 7）。"
             % os.path.join(work, "损坏.xlsx"), False, ""),
            ("level is accepted", ["--level", "1", "工资.xlsx", "+1", "1"], 0, None, True, None),
            # Numbers typed with a Chinese input method read as in the window.
            ("full-width digits", ["工资.xlsx", "１", "１２"], 0, None, True, None),
            ("full-width plus and spaces", ["工资.xlsx", "　＋１　", "１"], 0, None, True, None),
            ("full-width minus", ["工资.xlsx", "－１", "２"], 1, "表头行数不能小于 0。", False, ""),
            ("full-width decimal quoted as typed", ["工资.xlsx", "１", "２．５"], 2, "行数间隔必须是整数，现在是“２．５”。", False, None),
            ("full-width gap and level", ["--gap", "１", "--level", "　１", "工资.xlsx", "1", "1"], 0, None, True, None),
            ("full-width negative gap", ["--gap", "－１", "工资.xlsx", "1", "1"], 2, "--gap 需要一个不小于 0 的整数（每块之后的空行数）。", False, None),
            # Arguments are read from the left: the first fault is reported, and --help or --version
            # answers only when no fault stands before it.
            ("options among the positionals", ["工资.xlsx", "--level", "1", "1", "--keep-format", "1"], 0, None, True, None),
            ("help after a fault", ["--gap", "x", "--help", "工资.xlsx", "1", "1"], 2, gap_refusal, False, ""),
            ("help before a fault", ["--help", "--gap", "x"], 0, None, False, usage),
            ("short help among the positionals", ["工资.xlsx", "-h", "1", "1"], 0, None, False, usage),
            ("version after a fault", ["--level", "10", "--version"], 2, "--level 需要 1 到 9 之间的整数。", False, ""),
            ("first of two faults", ["--level", "0", "--gap", "-1", "工资.xlsx", "1", "1"], 2, "--level 需要 1 到 9 之间的整数。", False, ""),
            ("fault before a wrong count", ["--gap", "-1", "工资.xlsx"], 2, gap_refusal, False, ""),
            # An option's value is the next argument, whatever it looks like.
            ("gap given an option as its value", ["工资.xlsx", "1", "1", "--gap", "--help"], 2, gap_refusal, False, ""),
            ("repeated gap keeps the last", ["--gap", "1", "--gap", "2", "工资.xlsx", "1", "1"], 0, None, True, None),
            ("repeated gap checks each", ["--gap", "x", "--gap", "2", "工资.xlsx", "1", "1"], 2, gap_refusal, False, ""),
            # Anything that is not one of the tool's options is one of the three arguments.
            ("unknown option counted", ["--fast", "工资.xlsx", "1", "1"], 2, "参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。", False, ""),
            # The totals options belong to one output each.
            ("include total without split", ["--include-total", "工资.xlsx", "1", "1"], 2,
             "--include-total 只用于每人一份，请同时给出 --split。", False, ""),
            ("exclude total with split", ["--split", "xlsx", "--exclude-total", "工资.xlsx", "1", "1"], 2,
             "--exclude-total 只用于新工作表；每人一份本来就不包括合计行（要包括请用 --include-total）。", False, ""),
            ("value given to exclude total", ["--exclude-total=是", "工资.xlsx", "1", "1"], 2,
             "选项 --exclude-total 不带值，现在是“--exclude-total=是”。", False, ""),
            # Nothing looks like totals here, so nothing is said about them.
            ("exclude total without totals", ["--exclude-total", "工资.xlsx", "1", "1"], 0, None, True,
             "%s 工资.xlsx\n" % work),
            ("unknown option in a number's place", ["工资.xlsx", "--fast", "1"], 2, "表头行数必须是整数，现在是“--fast”。", False, ""),
            # --send and its options: refused before anything is read or written.
            ("send without split", ["--send"] + MAIL + ["工资.xlsx", "1", "1"], 2,
             "--send 需要 --split：发送的附件就是每人一份写出的文件（如 --split pdf）。", False, ""),
            ("mail option without send", ["--split", "pdf", "--smtp", "smtp.qq.com", "工资.xlsx", "1", "1"], 2,
             "--smtp、--from 等发送邮件的选项只和 --send 一起用。", False, ""),
            ("send without a sender", ["--split", "pdf", "--send", "--smtp", "smtp.qq.com", "工资.xlsx", "1", "1"], 2,
             "--send 需要 --smtp（发件服务器）、--smtp-user（用户名）和 --from（发件人邮箱）。", False, ""),
            ("bad security", ["--split", "pdf", "--send"] + MAIL + ["--security", "tls", "工资.xlsx", "1", "1"], 2,
             "--security 只能是 ssl 或 starttls。", False, ""),
            ("bad pace", ["--split", "pdf", "--send"] + MAIL + ["--pace", "-1", "工资.xlsx", "1", "1"], 2,
             "--pace 需要两封邮件之间等待的秒数（不小于 0 的数，如 3 或 0.5）。", False, ""),
            ("bad port", ["--split", "pdf", "--send", "--smtp", "smtp.qq.com:0", "工资.xlsx", "1", "1"], 2,
             "--smtp 需要发件服务器，如 smtp.qq.com 或 smtp.qq.com:465。", False, ""),
            ("bad sender", ["--split", "pdf", "--send", "--smtp", "h", "--smtp-user", "u", "--from", "a b@c.d",
                            "工资.xlsx", "1", "1"], 2, "--from 的邮箱地址“a b@c.d”格式不对。", False, ""),
            ("no password", ["--split", "pdf", "--send"] + MAIL + ["工资.xlsx", "1", "1"], 1,
             "没有邮箱的密码：请把授权码放在环境变量 XHR_SMTP_PASSWORD 里（不要写在命令行上），没有发送。", False, ""),
        ]
        for name, args, code, err_line, output, stdout in cases:
            if os.path.exists(out):
                os.remove(out)
            p = subprocess.run([cli] + args, cwd=work, capture_output=True, text=True)
            problems = exit_problems(p, code, err_line)
            if code == 1 and len(p.stderr.splitlines()) != 1:
                problems.append("stderr is not one line: %r" % p.stderr)
            if code == 0 and p.stderr:
                problems.append("unexpected stderr %r" % p.stderr)
            if os.path.exists(out) != output:
                problems.append("output present" if not output else "output missing")
            if stdout is not None and p.stdout != stdout:
                problems.append("stdout %r" % p.stdout)
            if name == "help" and ("用法" not in p.stdout or "--fit-width" not in p.stdout):
                problems.append("no usage text, or --fit-width not in it")
            # A refused command line: the reason, a blank line, then the usage.
            if code == 2 and err_line is not None and p.stderr != err_line + "\n\n" + usage:
                problems.append("stderr is not the reason and the usage: %r" % p.stderr[:200])
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1

        # --sheet: (name, args, exit code, stderr first line or None, output expected, check of input and output)
        make_two_sheet_workbook(os.path.join(work, "两表.xlsx"))
        make_two_sheet_workbook(os.path.join(work, "负号.xlsx"), second_name="-1")
        shutil.copy(os.path.join(opts.data, "chartsheet_active.xlsx"), os.path.join(work, "图表在前.xlsx"))
        two = os.path.join(work, "两表.xlsx")
        charted = os.path.join(work, "图表在前.xlsx")
        sheet_cases = [
            ("chosen sheet that is not the active one", ["--sheet", "明细", "两表.xlsx", "1", "2"], 0, None, True,
             copies_sheet("明细", 1, 2)),
            ("chosen worksheet behind an active chartsheet", ["--sheet", "数据", "图表在前.xlsx", "1", "1"], 0, None, True,
             copies_sheet("数据", 1, 1)),
            ("unknown sheet", ["--sheet", "工资", "两表.xlsx", "1", "1"], 1,
             "无法处理 %s：工作簿里没有名为“工资”的工作表。" % two, False, None),
            ("sheet named in another case", ["两表.xlsx", "1", "1", "--sheet", "s"], 1,
             "无法处理 %s：工作簿里没有名为“s”的工作表。有一个“S”，名字的大小写要与工作表标签完全一致。" % two, False, None),
            ("chartsheet", ["--sheet", "图表", "图表在前.xlsx", "1", "1"], 1,
             "无法处理 %s：“图表”是图表工作表，没有单元格。请选一个普通工作表。" % charted, False, None),
            ("sheet without its name", ["两表.xlsx", "1", "1", "--sheet"], 2, "--sheet 需要一个工作表名称。", False, None),
            ("sheet named like a negative number", ["--sheet", "-1", "负号.xlsx", "1", "2"], 0, None, True,
             copies_sheet("-1", 1, 2)),
            ("sheet named like an option", ["负号.xlsx", "1", "2", "--sheet", "--help"], 1,
             "无法处理 %s：工作簿里没有名为“--help”的工作表。" % os.path.join(work, "负号.xlsx"), False, None),
            ("repeated sheet keeps the last", ["--sheet", "工资", "--sheet", "明细", "两表.xlsx", "1", "2"], 0, None, True,
             copies_sheet("明细", 1, 2)),
        ]
        for name, args, code, err_line, output, check in sheet_cases:
            input_path = os.path.join(work, next(a for a in args if a.endswith(".xlsx")))
            out_path = input_path + "修改后.xlsx"
            if os.path.exists(out_path):
                os.remove(out_path)
            p = subprocess.run([cli] + args, cwd=work, capture_output=True, text=True)
            problems = exit_problems(p, code, err_line)
            if code == 1 and (len(p.stderr.splitlines()) != 1 or p.stdout):
                problems.append("stderr %r, stdout %r" % (p.stderr, p.stdout))
            if os.path.exists(out_path) != output:
                problems.append("output present" if not output else "output missing")
            elif check:
                problems += check(input_path, out_path)
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1

        # Naming the active sheet changes nothing: every entry, the new sheet's included, is the same
        # as without --sheet.
        runs = []
        for args in (["两表.xlsx", "1", "2"], ["--sheet", "S", "两表.xlsx", "1", "2"]):
            p = subprocess.run([cli] + args, cwd=work, capture_output=True, text=True)
            runs.append((p.returncode, entries(two + "修改后.xlsx")))
        if runs[0][0] == 0 and runs[0] == runs[1] and "xl/worksheets/sheet3.xml" in runs[0][1]:
            passed += 1
        else:
            failed += 1
            print("FAIL --sheet naming the active sheet: exits %d and %d, entries differ: %s" % (
                runs[0][0], runs[1][0], sorted(k for k in runs[0][1] if runs[0][1][k] != runs[1][1].get(k))))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
