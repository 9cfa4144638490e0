#!/usr/bin/python3
"""Regenerates number_format_cases.inc: the text LibreOffice Calc shows for each format code and value.

    /usr/bin/python3 tests/render/make_number_format_table.py

openpyxl writes one workbook per LibreOffice locale with a row per case (the code as text in column A,
the value in column B carrying that number format); soffice --headless converts each to CSV with
"save cell contents as shown", and column B is read back. LibreOffice runs with a throw-away profile
whose UI and default locale are set in its registrymodifications.xcu, as the machine has no zh_CN
glibc locale and LibreOffice brings its own locale data:
  - "zh": zh-CN, for what depends on the locale (aaaa, currency symbols);
  - "en": en-US, for ddd/dddd, mmm/mmmm and AM/PM: LibreOffice zh-CN turns those names into Chinese
    ("五", "三月", "下午"), while Excel shows them in English unless the code carries a locale tag.
Where Excel is known to show something else than LibreOffice, the row takes Excel's text from EXCEL
below, and the generated row says why and what LibreOffice showed.
"""
import csv
import math
import os
import pathlib
import subprocess
import sys
import tempfile

import openpyxl

HERE = pathlib.Path(__file__).resolve().parent
OUTPUT = HERE / "number_format_cases.inc"

# (format code, value, LibreOffice locale). A str value is a text cell, a bool a logical cell.
CASES = [
    # General
    ("General", 0, "zh"), ("General", 1234567.891234, "zh"), ("General", -1234567.891234, "zh"),
    ("General", 99999999999, "zh"), ("General", 123456789012, "zh"), ("General", -99999999999, "zh"),
    ("General", 0.1 + 0.2, "zh"), ("General", 1 / 3, "zh"), ("General", 0.0001234567, "zh"),
    ("General", 0.00001234567, "zh"), ("General", 1e-20, "zh"), ("General", 1.5e300, "zh"),
    # plain numbers, grouping, scaling, rounding half away from zero
    ("0", 2.5, "zh"), ("0", -2.5, "zh"), ("0.00", 2.675, "zh"), ("0.00", 1.005, "zh"), ("0.0", -0.04, "zh"),
    ("#,##0", 1234567.5, "zh"), ("#,##0", 0, "zh"), ("#,##0.00", -1234.565, "zh"), ("#,##0.00", 0.5, "zh"),
    ("#,##0,", 1234567, "zh"), ("0.0,,", 123456789, "zh"), ("#", 0, "zh"), ("#.00", 0.5, "zh"), ("0.##", 1, "zh"),
    ("0.0#", 1.25, "zh"), ("000-0000", 1234567, "zh"), ("00000", 42, "zh"), ("0", 12345678901234567890, "zh"),
    # percent and scientific
    ("0%", 0.125, "zh"), ("0.00%", -0.00005, "zh"), ("0.0%", 12.3456, "zh"),
    ("0.00E+00", 12345, "zh"), ("0.00E+00", 0.000123, "zh"), ("0.00E+00", -0.5, "zh"), ("0.00E+00", 0, "zh"),
    ("0.0E+0", 9.96, "zh"), ("0.00E-00", 12345, "zh"), ("##0.0E+0", 12345, "zh"), ("##0.0E+0", 0.00012, "zh"),
    # fractions
    ("# ?/?", 1.25, "zh"), ("# ?/?", 0.5, "zh"), ("# ?/?", 0, "zh"), ("# ?/?", 2, "zh"), ("# ?/?", -1.25, "zh"),
    ("# ??/??", 3.14159, "zh"), ("# ??/??", 1.25, "zh"), ("# ?/8", 2.3, "zh"),
    ("?/?", 1.5, "zh"), ("?/?", 0, "zh"), ("# ???/???", 0.333, "zh"),
    # literals, escapes, room and fill
    ('"¥"#,##0.00', 1234.5, "zh"), ("¥#,##0.00;¥-#,##0.00", -1234.5, "zh"), ("[$¥-804]#,##0.00", -1234.5, "zh"),
    ("[$-804]0.00", 3.14159, "zh"), ("[$USD] 0", 3, "zh"), ("0\\元", 5, "zh"), ('0.0"万"', 12.34, "zh"),
    ('"abc"', -5, "zh"), ("0_);(0)", 5, "zh"), ("0_);(0)", -5, "zh"), ("#,##0.00_ ;[Red]-#,##0.00 ", -3, "zh"),
    ("*-0", 5, "zh"), ("0*x", 5, "zh"),
    # sections, conditions, colours
    ("0.00;[Red]-0.00", -2, "zh"), ("0.00;(0.00)", -2, "zh"), ("0;-0;\"零\"", 0, "zh"), ("0;-0;\"零\"", 0.001, "zh"),
    ("0;-0;;@", 0, "zh"), ("0;;", -3, "zh"), ("[Blue]0;[Red]0", 7, "zh"), ("[Color10]0", 5, "zh"), ("[颜色10]0", 5, "zh"),
    ("[>=100]\"大\"0;[<0]\"负\"0;0", 150, "zh"), ("[>=100]\"大\"0;[<0]\"负\"0;0", -7, "zh"),
    ("[>=100]\"大\"0;[<0]\"负\"0;0", 50, "zh"), ("[<100]0;0", -5, "zh"), ("[<=-10]0;0", -5, "zh"), ("[<0]0;0", -5, "zh"),
    # text
    ("@", "工资", "zh"), ("@", 5, "zh"), ('0;-0;0;"姓名："@', "张三", "zh"), ('0.00', "文本", "zh"),
    ('"x"@', 5, "zh"), ('[Red]@', "红", "zh"), (";;;", 5, "zh"), (";;;", "隐藏", "zh"),
    # dates and times
    ('yyyy"年"m"月"d"日"', 45366, "zh"), ("yyyy-mm-dd", 45366.75, "zh"), ("yy/m/d", 45366, "zh"),
    ("aaaa", 45366, "zh"), ("aaa", 45366, "zh"), ('yyyy"年"m"月"d"日" aaaa', 45292, "zh"),
    ("ddd dddd", 45366, "en"), ("mmm mmmm mmmmm", 45366, "en"), ("d-mmm-yy", 45366, "en"),
    ("h:mm", 0.5625, "zh"), ("h:mm:ss", 0.99999999, "zh"), ("hh:mm:ss", 0.0416666666666667, "zh"),
    ("m", 45366.5625, "zh"), ("h m", 0.5625, "zh"), ("m:ss", 0.01, "zh"), ("mm:ss", 0.01, "zh"),
    ("yyyy-m-d h:mm", 45366.5625, "zh"), ('h"时"mm"分"', 0.5625, "zh"),
    ("h:mm AM/PM", 0.5625, "en"), ("h:mm AM/PM", 0, "en"), ("h:mm:ss A/P", 0.25, "en"),
    ("[$-804]ddd dddd mmm mmmm", 45366, "zh"), ("[$-804]h:mm AM/PM", 0.5625, "zh"),
    ("[$-F800]dddd, mmmm dd, yyyy", 45366, "zh"), ("[$-F400]h:mm:ss AM/PM", 0.5625, "zh"),
    ('上午/下午h"时"mm"分"', 0.5625, "zh"), ('上午/下午h"时"mm"分"', 0.25, "zh"),
    ("[h]:mm", 1.5, "zh"), ("[h]:mm:ss", 2.75, "zh"), ("[mm]:ss", 0.1, "zh"), ("[ss]", 0.01, "zh"),
    ("h:mm:ss.00", 0.123456789, "zh"), ("mm:ss.0", 0.00001, "zh"), ("ss.000", 0.5 / 86400, "zh"),
    ("yyyy-mm-dd", 60, "zh"), ("yyyy-mm-dd", 59, "zh"), ("yyyy-mm-dd", 61, "zh"), ("yyyy-mm-dd", 0, "zh"),
    ("dddd", 1, "en"), ("yyyy-mm-dd", -1, "zh"), ("yyyy-mm-dd", 2958465, "zh"), ("yyyy-mm-dd", 2958466, "zh"),
    ("h:mm", -0.5, "zh"), ("e", 45366, "zh"),
    # logical values
    ("General", True, "zh"), ("0.00", False, "zh"),
]

# Rows where Excel shows something else than LibreOffice: (code, value) -> (Excel's text, why).
EXCEL = {
    ("General", 1234567.891234): ("1234567.891", "General fits numbers into 11 characters; LibreOffice's CSV writes every digit"),
    ("General", -1234567.891234): ("-1234567.89", "General counts the minus in its 11 characters"),
    ("General", 123456789012): ("1.23457E+11", "more than 11 integer digits turn scientific in General"),
    ("General", -99999999999): ("-1E+11", "with the minus, 11 digits no longer fit General's 11 characters"),
    ("General", 1 / 3): ("0.333333333", "General's 11 characters"),
    ("General", 0.0001234567): ("0.000123457", "General's 11 characters"),
    ("General", 0.00001234567): ("1.23457E-05", "below 1, General turns scientific when that keeps more digits"),
    ("General", 1e-20): ("1E-20", "General's scientific form"),
    ("General", 1.5e300): ("1.5E+300", "General's scientific form"),
    ("0.0", -0.04): ("-0.0", "Excel keeps the minus of a negative value that rounds to zero"),
    ("0.##", 1): ("1.", "Excel keeps the decimal point when no decimals show"),
    ("[颜色10]0", 5): ("5", "Chinese colour names are Excel zh-CN's; LibreOffice reads only English ones"),
    ("yyyy-mm-dd", 60): ("1900-02-29", "Excel's 1900 system counts 29 February 1900; LibreOffice counts from 1899-12-30"),
    ("yyyy-mm-dd", 59): ("1900-02-28", "before serial 60 LibreOffice's dates are a day early"),
    ("yyyy-mm-dd", 0): ("1900-01-00", "Excel shows serial 0 as day 0 of January 1900"),
    ("yyyy-mm-dd", -1): ("########", "Excel fills the cell with # for a negative date"),
    ("yyyy-mm-dd", 2958466): ("########", "Excel has no dates after 9999-12-31"),
    ("h:mm", -0.5): ("########", "Excel fills the cell with # for a negative time"),
    ("h:mm:ss A/P", 0.25): ("6:00:00 A", "Excel shows A/P in the case the code writes it"),
    ("[$-F800]dddd, mmmm dd, yyyy", 45366): ("2024年3月15日", "Excel shows the Windows zh-CN long date, without LibreOffice's weekday"),
    ("h:mm:ss", 0.99999999): ("0:00:00", "Excel rounds a time to the finest unit shown, here into the next day"),
    ("e", 45366): ("2024", "Excel reads e as the four-digit year outside Japanese and Taiwanese locales"),
    ('上午/下午h"时"mm"分"', 0.5625): ("下午1时30分", "LibreOffice's xlsx import does not read 上午/下午"),
    ('上午/下午h"时"mm"分"', 0.25): ("上午6时00分", "LibreOffice's xlsx import does not read 上午/下午"),
    ("0.00", False): ("FALSE", "Excel shows a logical value as TRUE or FALSE whatever its number format"),
}

# Colours the chosen section names, from Excel's default palette; LibreOffice's exports do not carry them.
COLOURS = {
    ("0.00;[Red]-0.00", -2): "FF0000", ("[Blue]0;[Red]0", 7): "0000FF", ("[Color10]0", 5): "008000",
    ("[颜色10]0", 5): "008000", ("[Red]@", "红"): "FF0000", ("#,##0.00_ ;[Red]-#,##0.00 ", -3): "FF0000",
}

PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>{0}</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>{0}</value></prop></item>
<item oor:path="/org.openoffice.Office.Linguistic/General"><prop oor:name="DefaultLocale" oor:op="fuse"><value>{0}</value></prop></item>
</oor:items>
"""
LOCALES = {"zh": "zh-CN", "en": "en-US"}
# Field separator, quote, UTF-8, start row, no column types, default language, no quoting of all text,
# detect numbers, save contents as shown.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false"


def libreoffice_texts(cases, locale, work):
    book = work / f"cases_{locale}.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    for row, (code, value, _) in enumerate(cases, 1):
        ws.cell(row, 1, code).number_format = "@"
        cell = ws.cell(row, 2, value)
        cell.number_format = code
    wb.save(book)
    profile = work / f"profile_{locale}"
    (profile / "user").mkdir(parents=True, exist_ok=True)
    (profile / "user" / "registrymodifications.xcu").write_text(PROFILE.format(LOCALES[locale]), encoding="utf-8")
    subprocess.run(["soffice", f"-env:UserInstallation={profile.as_uri()}", "--headless", "--convert-to", CSV_FILTER,
                    "--outdir", str(work), str(book)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(work / f"cases_{locale}.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if len(rows) != len(cases) or any(r[0] != c[0] for r, c in zip(rows, cases)):
        sys.exit(f"LibreOffice's {locale} export does not line up with the cases")
    return [r[1] for r in rows]


def cpp_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "?" and out and out[-1].endswith("?"):
            out.append("\\?")  # "??" would start a trigraph, which compilers warn about
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def cpp_value(value):
    if isinstance(value, bool):
        return "Kind::logical", "1" if value else "0", '""'
    if isinstance(value, str):
        return "Kind::text", "0", cpp_string(value)
    number = float(value)
    text = repr(number)
    if "e" not in text and "." not in text and "inf" not in text:
        text += ".0"
    assert not math.isnan(number)
    return "Kind::number", text, '""'


def main():
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        shown = {}
        for locale in LOCALES:
            group = [c for c in CASES if c[2] == locale]
            for case, text in zip(group, libreoffice_texts(group, locale, work)):
                shown[(case[0], case[1], locale)] = text
    lines = ["// Generated by make_number_format_table.py from LibreOffice " + libreoffice_version() + "; do not edit.",
             "// {kind, format code, number, text value, expected text, expected colour (RRGGBB or empty)}"]
    used = set()
    for code, value, locale in CASES:
        key = (code, value)
        libreoffice = shown[(code, value, locale)]
        expected = libreoffice
        if key in EXCEL:
            expected, why = EXCEL[key]
            used.add(key)
            lines.append(f"// Hand-checked: {why} (LibreOffice shows {libreoffice!r}).")
        kind, number, text = cpp_value(value)
        colour = COLOURS.get(key, "")
        lines.append(f"{{{kind}, {cpp_string(code)}, {number}, {text}, {cpp_string(expected)}, \"{colour}\"}},")
    unused = set(EXCEL) - used
    if unused:
        sys.exit(f"EXCEL rows without a case: {unused}")
    OUTPUT.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{OUTPUT}: {len(CASES)} rows")


def libreoffice_version():
    out = subprocess.run(["soffice", "--version"], capture_output=True, text=True, check=True).stdout.split()
    return out[1] if len(out) > 1 else "?"


if __name__ == "__main__":
    main()
