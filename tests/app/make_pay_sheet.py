#!/usr/bin/python3
"""make_pay_sheet.py OUT.xlsx: a month's pay sheet of 60 people under a merged title, thirteen columns
wide (the last their e-mail addresses), written by xlsxwriter: the workbook of the scrolled,
per-person and mail screenshots in docs/ and of the mail dialog's test."""
import random
import sys

import xlsxwriter

random.seed(7)
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('工资')
title = wb.add_format({'bold': True, 'font_size': 14, 'align': 'center', 'valign': 'vcenter', 'border': 1, 'font_name': '宋体'})
head = wb.add_format({'bold': True, 'align': 'center', 'border': 1, 'bg_color': '#DDEBF7', 'font_name': '宋体'})
cell = wb.add_format({'border': 1, 'font_name': '宋体'})
money = wb.add_format({'border': 1, 'num_format': '#,##0.00', 'font_name': '宋体'})
cols = ['序号', '工号', '姓名', '部门', '基本工资', '岗位工资', '绩效', '加班费', '社保', '公积金', '个税', '实发工资', '邮箱']
ws.merge_range(0, 0, 0, len(cols) - 1, '2026年12月工资表', title)
for c, t in enumerate(cols):
    ws.write(1, c, t, head)
ws.set_column(0, 1, 7); ws.set_column(2, 3, 9); ws.set_column(4, 11, 11); ws.set_column(12, 12, 20)
surnames = '张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗'
given = ['伟', '芳', '娜', '敏', '静', '丽', '强', '磊', '军', '洋', '勇', '艳', '杰', '娟', '涛', '明', '超', '秀英', '霞', '平']
depts = ['财务部', '销售部', '技术部', '行政部', '生产部']
for i in range(60):
    r = i + 2
    base = random.choice([4200, 4800, 5200, 6100, 7300])
    vals = [base, 800, random.randint(300, 1500), random.choice([0, 200, 450]), -base * 0.105, -base * 0.07]
    tax = -max(0, (sum(vals) - 5000) * 0.03)
    ws.write(r, 0, i + 1, cell); ws.write(r, 1, 'E%04d' % (1001 + i), cell)
    ws.write(r, 2, random.choice(surnames) + random.choice(given), cell); ws.write(r, 3, random.choice(depts), cell)
    for c, v in enumerate(vals + [tax]):
        ws.write(r, 4 + c, v, money)
    ws.write_formula(r, 11, '=SUM(E%d:K%d)' % (r + 1, r + 1), money, sum(vals) + tax)
    ws.write(r, 12, 'e%04d@example.com' % (1001 + i), cell)
ws.set_landscape(); ws.set_paper(9)
wb.close()
