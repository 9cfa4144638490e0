#!/usr/bin/env python3
"""cli_wine_test.py: the Windows batch tool under wine, as a Windows user runs it: Chinese folder
and file names under the Chinese (936) and the Western (1252) ANSI code page, a bare file name,
an output replaced, a read-only output and one held open by another program kept, a damaged
input refused, paths past 260 characters and names at the length limit, and the help and usage
texts. Outputs are read back with openpyxl."""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import openpyxl

NOT_XLSX = "这不是 xlsx 工作簿（文件不是 zip 格式，可能已损坏或只是改了扩展名）。"
HELD = "同名文件是只读的，或正被其他程序（如 Excel、WPS）打开；请关闭它或取消只读后重试。"
NAME_TOO_LONG = "写入时出错（路径太长，Windows 错误码 206）。"


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True, check=True,
                          timeout=120).stdout.strip()


def first_column(path, sheet="添加表头"):
    """The first column's values of `sheet` (the active one for None), blank rows left out."""
    book = openpyxl.load_workbook(path)
    sheet = book.active if sheet is None else book[sheet]
    return [row[0] for row in sheet.iter_rows(values_only=True) if any(v is not None for v in row)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--holder", required=True, help="hold_file.exe")
    ap.add_argument("--data", required=True, help="folder with 工资表.xlsx")
    ap.add_argument("--locales", required=True, help="folder holding the zh_CN.UTF-8 locale (LOCPATH)")
    args = ap.parse_args()
    args.cli, args.holder, args.locales = (os.path.abspath(p) for p in (args.cli, args.holder, args.locales))
    if "WINEPREFIX" not in os.environ:
        sys.exit("WINEPREFIX is not set")

    # wine takes its ANSI code page from the Unix locale.
    # Without WINEDEBUG=-all wine may put its own notes before our message on stderr.
    os.environ["WINEDEBUG"] = "-all"
    code_pages = {
        936: dict(os.environ, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8", LOCPATH=args.locales),
        1252: dict(os.environ, LANG="en_US.UTF-8", LC_ALL="C.UTF-8"),
    }
    fixture = os.path.join(args.data, "工资表.xlsx")
    title = "2024年5月工资表"
    expected = [title, "姓名", "张三", "李四", title, "姓名", "王五", "赵六", title, "姓名", "Tom Lee"]
    work = tempfile.mkdtemp(prefix="xhr-wine-")
    failures = []

    def run(name, argv, cwd, code_page=936, code=0, err=None, out_line=None, output=None, first=None):
        if output:
            folder = os.path.dirname(output)
            before = set(os.listdir(folder))
        p = subprocess.run(["wine", args.cli] + argv, cwd=cwd, env=code_pages[code_page], capture_output=True,
                           timeout=120)
        stdout = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        stderr = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        problems = []
        if p.returncode != code:
            problems.append("exit %d, wanted %d" % (p.returncode, code))
        if err is not None and stderr.split("\n")[0] != err:
            problems.append("stderr %r, wanted %r" % (stderr.split("\n")[0], err))
        if out_line is not None and (stdout.rstrip("\n").split("\n") or [""])[-1] != out_line:
            problems.append("last stdout line %r, wanted %r" % (stdout.rstrip("\n").split("\n")[-1], out_line))
        if output and code == 0:
            if not os.path.exists(output):
                problems.append("no output at %s" % output)
            elif first_column(output) != (first or expected):
                problems.append("first column %r" % first_column(output))
        if output and code != 0:
            left = set(os.listdir(folder)) - before
            if left:
                problems.append("left behind: %s" % sorted(left))
        print(("ok   " if not problems else "FAIL ") + name + ("" if not problems else ": " + "; ".join(problems)))
        if problems:
            failures.append(name)
            print("     stdout: %r\n     stderr: %r" % (stdout[-300:], stderr[-300:]))
        return stdout

    try:
        ascii_dir = os.path.join(work, "pay")
        os.makedirs(ascii_dir)
        shutil.copy(fixture, os.path.join(ascii_dir, "pay.xlsx"))
        out = os.path.join(ascii_dir, "pay.xlsx修改后.xlsx")
        run("ASCII path", [windows_path(os.path.join(ascii_dir, "pay.xlsx")), "2", "2"], work,
            out_line="%s pay.xlsx" % windows_path(ascii_dir), output=out)

        for code_page in (936, 1252):
            folder = os.path.join(work, "工资 %d" % code_page, "十二月")
            os.makedirs(folder)
            shutil.copy(fixture, os.path.join(folder, "工资表.xlsx"))
            run("Chinese folder and file name, code page %d" % code_page,
                [windows_path(os.path.join(folder, "工资表.xlsx")), "2", "2"], work, code_page=code_page,
                out_line="%s 工资表.xlsx" % windows_path(folder),
                output=os.path.join(folder, "工资表.xlsx修改后.xlsx"))

        folder = os.path.join(work, "工资 936", "十二月")
        out = os.path.join(folder, "工资表.xlsx修改后.xlsx")
        # Replaced with other numbers: one header copy per three rows now.
        run("bare file name from the working folder, earlier output replaced", ["工资表.xlsx", "2", "3"], folder,
            out_line="%s 工资表.xlsx" % windows_path(folder), output=out,
            first=[title, "姓名", "张三", "李四", "王五", title, "姓名", "赵六", "Tom Lee"])

        with open(out, "rb") as f:
            earlier = f.read()
        os.chmod(out, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        run("read-only output kept", ["工资表.xlsx", "2", "2"], folder, code=1,
            err="无法保存 %s：%s" % (windows_path(out), HELD), output=out)
        with open(out, "rb") as f:
            if f.read() != earlier:
                failures.append("read-only output changed")
                print("FAIL read-only output changed")
        os.chmod(out, stat.S_IRUSR | stat.S_IWUSR)

        holder = subprocess.Popen(["wine", args.holder, windows_path(out)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=code_pages[936])
        try:
            if holder.stdout.readline().strip() != b"held":
                failures.append("holder")
                print("FAIL the holder could not open the output")
            else:
                run("output held open by another program kept", ["工资表.xlsx", "2", "2"], folder, code=1,
                    err="无法保存 %s：%s" % (windows_path(out), HELD), output=out)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
        with open(out, "rb") as f:
            if f.read() != earlier:
                failures.append("held output changed")
                print("FAIL held output changed")

        # Past the 260 characters of MAX_PATH, through nested Chinese folders; winepath cuts its answer
        # at that length, so the long path is spelt from the short one.
        deep = os.path.join(work, "深")
        while len(windows_path(work)) + len(os.path.relpath(deep, work)) < 300:
            deep = os.path.join(deep, "二〇二四年各部门每月工资明细汇总及社保公积金代扣记录" * 2)
        os.makedirs(deep)
        deep_w = windows_path(work) + "\\" + os.path.relpath(deep, work).replace("/", "\\")
        shutil.copy(fixture, os.path.join(deep, "工资表.xlsx"))
        out = os.path.join(deep, "工资表.xlsx修改后.xlsx")
        run("path over 300 characters", [deep_w + "\\工资表.xlsx", "2", "2"], work,
            out_line="%s 工资表.xlsx" % deep_w, output=out)
        with open(out, "rb") as f:
            earlier = f.read()
        os.chmod(out, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        run("read-only output in a path over 300 characters kept", [deep_w + "\\工资表.xlsx", "2", "2"], work,
            code=1, err="无法保存 %s\\工资表.xlsx修改后.xlsx：%s" % (deep_w, HELD), output=out)
        with open(out, "rb") as f:
            if f.read() != earlier:
                failures.append("read-only long-path output changed")
                print("FAIL read-only long-path output changed")

        # One name holds 255 characters; wine keeps names in UTF-8 on the Linux disk, where they get
        # 255 bytes and 修改后 takes 9. The temporary name beside the output is longer than the
        # output's own, and must not make an output that fits fail.
        names = os.path.join(work, "names")
        os.makedirs(names)
        for length, code in ((241, 0), (250, 1)):
            name = "b" * (length - 5) + ".xlsx"
            shutil.copy(fixture, os.path.join(names, name))
            out_w = windows_path(names) + "\\" + name + "修改后.xlsx"
            run("file name of %d characters, output %s" % (length, "saved" if code == 0 else "refused"),
                [name, "2", "2"], names, code=code,
                out_line="%s %s" % (windows_path(names), name) if code == 0 else None,
                err="无法保存 %s：%s" % (out_w, NAME_TOO_LONG) if code else None,
                output=os.path.join(names, name + "修改后.xlsx"))

        text = os.path.join(folder, "说明.xlsx")
        with open(text, "w", encoding="utf-8") as f:
            f.write("这只是一个文本文件\n")
        run("text file renamed .xlsx refused", ["说明.xlsx", "2", "2"], folder, code=1,
            err="无法打开 %s：%s" % (windows_path(text), NOT_XLSX), output=text + "修改后.xlsx")

        # One file per person in a Chinese folder; the PDFs are read on Linux with poppler.
        split_dir = os.path.join(work, "工资 936", "每人")
        os.makedirs(split_dir)
        shutil.copy(fixture, os.path.join(split_dir, "工资表.xlsx"))
        run("--split pdf,xlsx", ["--split", "pdf,xlsx", "工资表.xlsx", "2", "1"], split_dir)
        people = ["张三", "李四", "王五", "赵六", "Tom Lee"]
        made = os.path.join(split_dir, "工资表.xlsx每人一份")
        wanted = {"%d_%s.%s" % (i + 1, name, ext) for i, name in enumerate(people) for ext in ("pdf", "xlsx")} | {"名单.csv"}
        found = set(os.listdir(made)) if os.path.isdir(made) else set()
        problems = [] if found == wanted else ["files %r" % sorted(found)]
        for i, name in enumerate(people):
            pdf = os.path.join(made, "%d_%s.pdf" % (i + 1, name))
            if not os.path.exists(pdf):
                continue
            text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
            if name not in text or any(other in text for other in people if other != name):
                problems.append("%s: text %r" % (os.path.basename(pdf), text[:120]))
            fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True).stdout.splitlines()[2:]
            if not fonts or any(line.split()[-5:-3] != ["yes", "yes"] for line in fonts):
                problems.append("%s: fonts %r" % (os.path.basename(pdf), fonts))
            if first_column(os.path.join(made, "%d_%s.xlsx" % (i + 1, name)), sheet=None)[2:] != [name]:
                problems.append("%d_%s.xlsx holds %r" % (i + 1, name, first_column(
                    os.path.join(made, "%d_%s.xlsx" % (i + 1, name)), sheet=None)))
        print(("ok   " if not problems else "FAIL ") + "split files: one PDF and xlsx per person, each of that person alone"
              + ("" if not problems else ": " + "; ".join(problems)))
        if problems:
            failures.append("split files")

        # The new sheet's PDF beside the workbook, in the same Chinese folder: pages with the header
        # copies and every person, fonts embedded.
        run("--keep-format --gap 1 --pdf", ["--keep-format", "--gap", "1", "--pdf", "工资表.xlsx", "2", "1"], split_dir)
        pdf = os.path.join(split_dir, "工资表.xlsx修改后.pdf")
        problems = [] if os.path.exists(pdf) and os.path.exists(os.path.join(split_dir, "工资表.xlsx修改后.xlsx")) \
            else ["no PDF beside the workbook"]
        if not problems:
            text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
            if text.count(title) != len(people) or not all(name in text for name in people):
                problems.append("text %r" % text[:200])
            fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True).stdout.splitlines()[2:]
            if not fonts or any(line.split()[-5:-2] != ["yes", "yes", "yes"] for line in fonts):
                problems.append("fonts %r" % fonts)
        print(("ok   " if not problems else "FAIL ") + "--pdf: the new sheet's PDF beside the workbook"
              + ("" if not problems else ": " + "; ".join(problems)))
        if problems:
            failures.append("--pdf")

        stdout = run("--help", ["--help"], work)
        if not stdout.startswith("用法: xlsx-header-repeat-cli"):
            failures.append("--help text")
            print("FAIL --help text: %r" % stdout[:80])
        run("usage error", ["工资表.xlsx", "2"], folder, code=2,
            err="参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。")
        # A Windows-style "/h" is an argument like any other, as on Linux: here the workbook's place.
        run("slash is no option", ["/h", "工资表.xlsx", "2"], folder, code=2,
            err="表头行数必须是整数，现在是“工资表.xlsx”。")
        stdout = run("--version", ["--version"], work)
        if not stdout.startswith("xlsx-header-repeat "):
            failures.append("--version text")
            print("FAIL --version text: %r" % stdout)
    finally:
        for root, dirs, files in os.walk(work):
            for name in files:
                os.chmod(os.path.join(root, name), stat.S_IRUSR | stat.S_IWUSR)
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d case(s) failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
