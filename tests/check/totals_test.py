#!/usr/bin/python3
# totals_test.py: a pay list whose last rows are its totals (小计 then 合计, a blank row above them,
# a 小计 in the middle that stays), generated and split by the batch tool. openpyxl reads the new
# sheet back, csv the 名单; the person's files are counted by name.
#
#     /usr/bin/python3 tests/check/totals_test.py --cli build/cli/xlsx-header-repeat-cli
import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

PEOPLE = ["张伟", "王芳", "李娜", "刘洋"]


def make_list(path):
    """Rows 3-6 the people with a 小计 of the first two at row 5, row 7 blank, 小计 at 8 (merged A8:B8), 合计 at 9."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    ws.merge_cells("A1:C1")
    ws["A1"] = "2026年12月工资"
    ws.append(["姓名", "部门", "工资"])
    ws.append([PEOPLE[0], "一部", 6100])
    ws.append([PEOPLE[1], "一部", 6200])
    ws.append(["小计", "一部", 12300])
    ws.append([PEOPLE[2], "二部", 6300])
    ws.cell(row=8, column=1, value="小 计")
    ws.cell(row=8, column=3, value=6300)
    ws.merge_cells("A8:B8")
    ws.cell(row=9, column=1, value="合计：")
    ws.cell(row=9, column=3, value=24900)
    wb.save(path)


def run(cli, args, cwd):
    return subprocess.run([cli] + args, cwd=cwd, capture_output=True, text=True)


def new_sheet_texts(path):
    ws = openpyxl.load_workbook(path)["添加表头"]
    return ws, [[c.value for c in row] for row in ws.iter_rows()]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    cli = os.path.abspath(ap.parse_args().cli)
    work = tempfile.mkdtemp(prefix="xhr-totals-")
    problems = []
    try:
        make_list(os.path.join(work, "工资.xlsx"))
        out = os.path.join(work, "工资.xlsx修改后.xlsx")

        # By default the new sheet keeps the totals, as it always did.
        p = run(cli, ["工资.xlsx", "2", "1"], work)
        ws, rows = new_sheet_texts(out)
        if p.returncode != 0 or "已排除" in p.stdout:
            problems.append("default: %d %r" % (p.returncode, p.stdout))
        if rows[-1][0] != "合计：" or ws.max_row != 7 * 3:
            problems.append("default lost the totals: %d rows, last %r" % (ws.max_row, rows[-1]))

        # Without them: four blocks, the middle 小计 among them, nothing of rows 7-9, no range there.
        p = run(cli, ["--exclude-total", "--keep-format", "--gap", "1", "工资.xlsx", "2", "1"], work)
        ws, rows = new_sheet_texts(out)
        if p.returncode != 0 or p.stdout.splitlines()[-1:] != ["已排除第 8–9 行（小计、合计）"]:
            problems.append("exclude: %d %r %r" % (p.returncode, p.stdout, p.stderr))
        data = [r[0] for i, r in enumerate(rows) if i % 4 == 2]
        if ws.max_row != 4 * 3 + 3 or data != PEOPLE[:2] + ["小计", PEOPLE[2]]:
            problems.append("exclude: %d rows, data %r" % (ws.max_row, data))
        merged = sorted(str(r) for r in ws.merged_cells.ranges)
        if merged != sorted("A%d:C%d" % (1 + 4 * k, 1 + 4 * k) for k in range(4)):
            problems.append("exclude: merges %r" % merged)
        texts = {str(v) for r in rows for v in r if v is not None}
        if {"合计：", "小 计", "24900"} & texts:
            problems.append("exclude: totals still in the sheet")

        # --quiet says nothing of them; the PDF leaves them out too.
        p = run(cli, ["--exclude-total", "--pdf", "--quiet", "工资.xlsx", "2", "1"], work)
        if p.returncode != 0 or "已排除" in p.stdout:
            problems.append("quiet: %d %r %r" % (p.returncode, p.stdout, p.stderr))
        if shutil.which("pdftotext"):
            text = subprocess.run(["pdftotext", os.path.join(work, "工资.xlsx修改后.pdf"), "-"],
                                  capture_output=True, text=True).stdout
            if "合计" in text or PEOPLE[2] not in text:
                problems.append("pdf: totals in it or the last person missing")

        # 每人一份 leaves them out unless asked.
        folder = os.path.join(work, "工资.xlsx每人一份")
        for args, people, said in [
            (["--split", "xlsx"], PEOPLE[:2] + ["小计", PEOPLE[2]], True),
            (["--split", "xlsx", "--include-total"], PEOPLE[:2] + ["小计", PEOPLE[2], "", "小 计", "合计："], False),
        ]:
            p = run(cli, args + ["工资.xlsx", "2", "1"], work)
            if p.returncode != 0 or ("已排除第 8–9 行（小计、合计）" in p.stdout) != said:
                problems.append("%r: %d %r %r" % (args, p.returncode, p.stdout, p.stderr))
                continue
            with open(os.path.join(folder, "名单.csv"), encoding="utf-8-sig", newline="") as f:
                listed = [row[1] for row in list(csv.reader(f))[1:]]
            files = sorted(n for n in os.listdir(folder) if n.endswith(".xlsx"))
            if listed != people or len(files) != len(people):
                problems.append("%r: listed %r, files %r" % (args, listed, files))
            last = openpyxl.load_workbook(os.path.join(folder, files[-1])).active
            if last.cell(row=3, column=1).value != people[-1]:
                problems.append("%r: last file holds %r" % (args, last.cell(row=3, column=1).value))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL", problem)
    print("totals: %s" % ("failed" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
