#!/usr/bin/python3
# make_merged_title_header.py: recreates merged_title_header.xlsx beside it with openpyxl
# (Debian's python3-openpyxl): a two-row header whose title is merged over A1:C1, then five data rows.
# A rerun gives equivalent, not identical, bytes: openpyxl stamps the time into docProps.
import os

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "工资"
sheet.append(["工资表", None, None])
sheet.merge_cells("A1:C1")
sheet.append(["姓名", "部门", "工资"])
for row in [["张三", "财务", 5200], ["李四", "销售", 6100], ["王五", "技术", 7300],
            ["赵六", "技术", 6800], ["钱七", "行政", 4900]]:
    sheet.append(row)
book.save(os.path.join(HERE, "merged_title_header.xlsx"))
