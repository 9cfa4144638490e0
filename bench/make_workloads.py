#!/usr/bin/python3
# make_workloads.py: writes the large, realistic workbooks the timing runs read.
#
# Each workbook looks like an office export: a merged two-row header (one row for the
# 1-row-header workload), short Chinese and ASCII strings drawn from a pool of about 2,000
# values so the shared-string table repeats, integers, decimals, dates, a percentage column,
# one formula column with its computed value, a few merged ranges in the body, and a small
# second sheet so the rest of the workbook has something to carry over.
#
# The output is the same on every run: all randomness comes from one fixed random state.
#
# xlsxwriter's constant_memory mode is not used: it writes every string inline (t="inlineStr")
# and no shared-string table at all, which is not what spreadsheet apps save. Holding the
# largest workload in memory instead peaks under 1 GiB.
#
# Usage: /usr/bin/python3 make_workloads.py OUT_DIR [--only W1,W3]
import argparse
import datetime
import math
import os
import random
import sys
from dataclasses import dataclass

import xlsxwriter


@dataclass(frozen=True)
class Workload:
    key: str
    name: str
    data_rows: int
    cols: int
    header_rows: int
    rows_per_block: int

    @property
    def file_name(self):
        return f"{self.key}-{self.name}.xlsx"


WORKLOADS = [
    Workload("W1", "payslip", 20_000, 15, 2, 1),
    Workload("W2", "big", 100_000, 30, 2, 20),
    Workload("W3", "wide", 5_000, 200, 2, 5),
    Workload("W4", "huge", 300_000, 20, 1, 1),
]

FIXED_RANDOM_STATE = 20240611
POOL_SIZE = 2_000
EXCEL_EPOCH = datetime.date(1899, 12, 30)

# The first columns are fixed, as in a payslip; after that the kinds repeat so a wide sheet
# keeps the same mix.  The formula column adds the base pay and the bonus of its row.
LEAD_KINDS = ["index", "name", "dept", "date", "int", "decimal", "percent", "formula"]
CYCLE_KINDS = ["text", "int", "decimal", "text", "date", "percent", "code", "decimal"]
BASE_PAY_COL = LEAD_KINDS.index("int")
BONUS_COL = LEAD_KINDS.index("decimal")
DEPT_COL = LEAD_KINDS.index("dept")

LABELS = {
    "index": "序号", "name": "姓名", "dept": "部门", "date": "入职日期", "int": "基本工资",
    "decimal": "绩效奖金", "percent": "出勤率", "formula": "应发合计", "text": "备注",
    "code": "工号",
}
GROUP_LABELS = ["应发项目", "扣款项目", "考勤情况", "个人信息", "补贴明细", "其他"]

# Body merges stay rare, as in real sheets: a department cell merged over two rows, and the two
# last columns merged across for a remark.
VERTICAL_BODY_MERGE_EVERY = 500
HORIZONTAL_BODY_MERGE_EVERY = 700


def column_kinds(cols):
    kinds = LEAD_KINDS[:cols]
    i = 0
    while len(kinds) < cols:
        kinds.append(CYCLE_KINDS[i % len(CYCLE_KINDS)])
        i += 1
    return kinds


def column_letter(col):
    """Letters of a 0-based column index: 0 -> A, 26 -> AA."""
    letters = ""
    col += 1
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(ord("A") + rem) + letters
    return letters


def string_pool(rng):
    surnames = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈"
    given = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华建国志红玉梅晨宇欣怡子涵浩然"
    depts = ["财务部", "人事部", "销售一部", "销售二部", "技术部", "研发中心", "客服部", "行政部",
             "采购部", "物流部", "市场部", "法务部", "IT Support", "QA", "R&D Lab"]
    cities = ["北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "Shenzhen", "Suzhou", "Xi'an"]
    notes = ["已核对", "待审批", "试用期", "转正", "调岗", "补发", "OK", "N/A", "see HR",
             "含税", "不含税", "季度奖"]
    pool = set(depts) | set(cities) | set(notes)
    while len(pool) < POOL_SIZE:
        pick = rng.random()
        if pick < 0.55:
            name = rng.choice(surnames) + "".join(rng.choice(given) for _ in range(rng.randint(1, 2)))
            pool.add(name)
        elif pick < 0.75:
            pool.add(f"{rng.choice(cities)}-{rng.choice(depts)}")
        elif pick < 0.9:
            pool.add(f"{rng.choice('ABCDEFGH')}{rng.randint(100, 999)}-{rng.choice(notes)}")
        else:
            pool.add(f"Room {rng.randint(1, 30)}-{rng.randint(1, 20)}室")
    return sorted(pool), depts


class Formats:
    def __init__(self, wb):
        self.title = wb.add_format({"bold": True, "align": "center", "valign": "vcenter",
                                    "border": 1, "bg_color": "#DDEBF7"})
        self.head = wb.add_format({"bold": True, "align": "center", "valign": "vcenter",
                                   "border": 1, "text_wrap": True})
        self.text = wb.add_format({"border": 1})
        self.int = wb.add_format({"border": 1, "num_format": "0"})
        self.decimal = wb.add_format({"border": 1, "num_format": "#,##0.00"})
        self.date = wb.add_format({"border": 1, "num_format": "yyyy-mm-dd"})
        self.percent = wb.add_format({"border": 1, "num_format": "0.0%"})


def write_header(ws, fmt, kinds, header_rows):
    cols = len(kinds)
    if header_rows == 1:
        # One header row has no room for a title above the labels, so it carries labels only,
        # except that the two last columns share one label, a merge every header copy repeats.
        for c in range(cols - 2):
            ws.write_string(0, c, LABELS[kinds[c]], fmt.head)
        ws.merge_range(0, cols - 2, 0, cols - 1, "备注（两栏）", fmt.head)
        return

    # Two header rows: the identifying columns are merged down both rows, the rest sit in
    # groups whose label is merged across and whose column labels are on the second row.
    lead = min(4, cols)
    for c in range(lead):
        ws.merge_range(0, c, 1, c, LABELS[kinds[c]], fmt.head)
    c = lead
    g = 0
    while c < cols:
        width = min(5 if g % 2 == 0 else 4, cols - c)
        label = GROUP_LABELS[g % len(GROUP_LABELS)]
        if width > 1:
            ws.merge_range(0, c, 0, c + width - 1, label, fmt.title)
        else:
            ws.write_string(0, c, label, fmt.title)
        for i in range(width):
            ws.write_string(1, c + i, f"{LABELS[kinds[c + i]]}{c + i + 1}", fmt.head)
        c += width
        g += 1


def write_body(ws, fmt, kinds, header_rows, data_rows, pool, depts, rng):
    cols = len(kinds)
    first_date = (datetime.date(2005, 1, 1) - EXCEL_EPOCH).days
    last_date = (datetime.date(2024, 12, 31) - EXCEL_EPOCH).days
    base_letter = column_letter(BASE_PAY_COL)
    bonus_letter = column_letter(BONUS_COL)
    choice, randint, uniform, random_ = rng.choice, rng.randint, rng.uniform, rng.random

    dept = None
    dept_covered = False
    for i in range(data_rows):
        r = header_rows + i
        merge_dept_down = i % VERTICAL_BODY_MERGE_EVERY == 10 and i + 1 < data_rows
        merge_tail_across = i % HORIZONTAL_BODY_MERGE_EVERY == 20
        base_pay = randint(3000, 30000)
        bonus = round(uniform(0, 8000), 2)
        for c, kind in enumerate(kinds):
            if kind == "index":
                ws.write_number(r, c, i + 1, fmt.int)
            elif c == DEPT_COL and dept_covered:
                # The merge above owns this cell; apps save covered cells blank.
                ws.write_blank(r, c, None, fmt.text)
            elif kind == "dept":
                dept = choice(depts)
                ws.write_string(r, c, dept, fmt.text)
            elif kind in ("name", "text"):
                ws.write_string(r, c, choice(pool), fmt.text)
            elif kind == "code":
                ws.write_string(r, c, f"EMP{randint(1, POOL_SIZE):05d}", fmt.text)
            elif kind == "date":
                ws.write_number(r, c, randint(first_date, last_date), fmt.date)
            elif kind == "int":
                ws.write_number(r, c, base_pay if c == BASE_PAY_COL else randint(0, 5000), fmt.int)
            elif kind == "decimal":
                ws.write_number(r, c, bonus if c == BONUS_COL else round(uniform(-500, 5000), 2),
                                fmt.decimal)
            elif kind == "percent":
                ws.write_number(r, c, round(random_() * 1.2, 3), fmt.percent)
            elif kind == "formula":
                ws.write_formula(r, c, f"={base_letter}{r + 1}+{bonus_letter}{r + 1}", fmt.decimal,
                                 round(base_pay + bonus, 2))
        if merge_dept_down:
            ws.merge_range(r, DEPT_COL, r + 1, DEPT_COL, dept, fmt.text)
        if merge_tail_across:
            ws.merge_range(r, cols - 2, r, cols - 1, choice(pool), fmt.text)
        dept_covered = merge_dept_down


def write_notes_sheet(wb, workload):
    notes = wb.add_worksheet("说明")
    notes.write_string(0, 0, "本工作簿为性能测试生成的样例数据。")
    notes.write_string(1, 0, "数据行数")
    notes.write_number(1, 1, workload.data_rows)
    notes.write_string(2, 0, "列数")
    notes.write_number(2, 1, workload.cols)


def make_workbook(workload, out_dir):
    rng = random.Random(f"{FIXED_RANDOM_STATE}-{workload.key}")
    pool, depts = string_pool(rng)
    kinds = column_kinds(workload.cols)
    path = os.path.join(out_dir, workload.file_name)
    tmp = path + ".part"
    # A fixed creation time keeps the file byte-for-byte the same between runs.
    wb = xlsxwriter.Workbook(tmp, {"strings_to_numbers": False, "strings_to_formulas": False,
                                   "strings_to_urls": False})
    wb.set_properties({"created": datetime.datetime(2024, 6, 1, 9, 0, 0)})
    fmt = Formats(wb)
    ws = wb.add_worksheet("工资表")
    ws.set_column(0, 0, 6)
    ws.set_column(1, workload.cols - 1, 12)
    ws.freeze_panes(workload.header_rows, 0)
    write_header(ws, fmt, kinds, workload.header_rows)
    write_body(ws, fmt, kinds, workload.header_rows, workload.data_rows, pool, depts, rng)
    write_notes_sheet(wb, workload)
    ws.activate()
    wb.close()
    os.replace(tmp, path)
    return path


def select(only):
    if not only:
        return list(WORKLOADS)
    keys = [k.strip().upper() for k in only.split(",") if k.strip()]
    known = {w.key: w for w in WORKLOADS}
    unknown = [k for k in keys if k not in known]
    if unknown:
        raise SystemExit(f"unknown workload(s): {', '.join(unknown)}; known: {', '.join(known)}")
    return [known[k] for k in keys]


def block_count(workload):
    """Blocks in the new sheet: every rows_per_block data rows, the last one possibly short."""
    return math.ceil(workload.data_rows / workload.rows_per_block)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes the benchmark workbooks.")
    ap.add_argument("out_dir")
    ap.add_argument("--only", help="comma-separated workload keys, e.g. W1,W3")
    args = ap.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    for w in select(args.only):
        path = make_workbook(w, args.out_dir)
        print(f"{w.key}: {path} ({os.path.getsize(path) / 2**20:.1f} MiB)", flush=True)


if __name__ == "__main__":
    sys.exit(main())
