#!/usr/bin/env python3
"""cancel_progress_test.py: Ctrl-C (SIGINT, SIGTERM) stops a run and leaves nothing behind; the progress
line shows on a terminal, is cleared before stdout's lines and at the end, and is absent otherwise."""
import argparse
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import zipfile

from cli_test import CT, RELS, WB, WB_RELS

PERSONS = 2000
ROWS = 200_000
CANCEL = "已取消，没有写出文件。"


def make_sheet(path, header, rows, merges=()):
    """A workbook of one sheet: `header` rows of text, then `rows` (lists of text or numbers)."""
    def cell(ref, value):
        if isinstance(value, str):
            return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value)
        return '<c r="%s"><v>%d</v></c>' % (ref, value)
    parts = []
    for r, values in enumerate(header + rows, start=1):
        parts.append('<row r="%d">%s</row>' % (r, "".join(cell("%s%d" % ("ABC"[c], r), v) for c, v in enumerate(values))))
    merged = "".join('<mergeCell ref="%s"/>' % m for m in merges)
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<dimension ref="A1:C%d"/><sheetData>%s</sheetData>%s</worksheet>'
             % (len(header) + len(rows), "".join(parts), '<mergeCells count="%d">%s</mergeCells>' % (len(merges), merged) if merges else ""))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in [("[Content_Types].xml", CT), ("_rels/.rels", RELS), ("xl/workbook.xml", WB),
                           ("xl/_rels/workbook.xml.rels", WB_RELS), ("xl/worksheets/sheet1.xml", sheet)]:
            z.writestr(name, data)


def screen(text):
    """The lines a terminal shows after `text`, carriage returns and wide characters obeyed, blanks dropped."""
    lines, row, col = [[]], 0, 0
    for ch in text:
        if ch == "\r":
            col = 0
        elif ch == "\n":
            row, col = row + 1, 0
            if row == len(lines):
                lines.append([])
        else:
            width = 2 if unicodedata.east_asian_width(ch) in "WF" else 1
            cells = lines[row]
            cells.extend(" " * (col + width - len(cells)))
            cells[col:col + width] = [ch] + [""] * (width - 1)
            col += width
    shown = ["".join(cells).rstrip() for cells in lines]
    while shown and not shown[-1]:
        shown.pop()
    return shown


def run(cli, args, cwd, terminal=None, stop=None):
    """Runs the tool with stdout and stderr on pipes, stderr alone on a terminal ("stderr") or both
    on one ("both"). `stop` is (signal, file): the signal goes once the file appears beside the
    input, or after half a second when no file is named. Returns the exit code, stdout, stderr (or
    what the terminal received), whether the tool was still running when signalled, and how long
    it took to end after the signal."""
    master = slave = None
    streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
    if terminal:
        master, slave = pty.openpty()
        streams["stderr"] = slave
        if terminal == "both":
            streams["stdout"] = slave
    p = subprocess.Popen([cli] + args, cwd=cwd, stdin=subprocess.DEVNULL, **streams)
    received = []
    reader = None
    if terminal:
        os.close(slave)

        def read_terminal():
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the tool has ended and closed the terminal's other side
                    return
                if not chunk:
                    return
                received.append(chunk)
        reader = threading.Thread(target=read_terminal)
        reader.start()
    running, after_signal = None, 0.0
    if stop:
        sig, marker = stop
        deadline = time.monotonic() + (10 if marker else 0.5)
        while time.monotonic() < deadline and p.poll() is None and not (marker and os.path.exists(os.path.join(cwd, marker))):
            time.sleep(0.005)
        running = p.poll() is None
        p.send_signal(sig)
        sent = time.monotonic()
    out, err = p.communicate(timeout=60)
    if stop:
        after_signal = time.monotonic() - sent
    if reader:
        reader.join()
        os.close(master)
        err = b"".join(received)
    return p.returncode, (out or b"").decode(), (err or b"").decode(), running, after_signal


def progress_problems(text, pattern, seconds):
    """What is wrong with the progress line the terminal received as `text` from a run of `seconds`."""
    draws = [piece for piece in text.split("\r") if piece.strip()]
    problems = []
    if not draws:
        return ["no progress line: %r" % text[:200]]
    if any(not re.fullmatch(pattern, d.rstrip()) for d in draws):
        problems.append("unexpected line among %r" % draws[:5])
    # Each text is painted over the one before, however much shorter it is.
    end = -1
    for piece in text.split("\r"):
        end += len(piece) + 1
        if piece.strip() and screen(text[:end]) != [piece.rstrip()]:
            problems.append("%r shows as %r" % (piece, screen(text[:end])))
            break
    counts = [int(re.search(r"[\d,]+", d).group().replace(",", "")) for d in draws]
    if counts != sorted(counts):
        problems.append("counts go back: %r" % counts)
    if len(draws) > 10 * seconds + 2:
        problems.append("%d updates in %.1f s" % (len(draws), seconds))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    cli = os.path.abspath(ap.parse_args().cli)
    # Started in the background by a script, this test would hand the tool Ctrl-C ignored, which
    # the tool then keeps; a handler of its own is reset to the default in the tool.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    work = tempfile.mkdtemp(prefix="xhr-cancel-")
    passed = failed = 0

    def report(name, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
        else:
            passed += 1

    try:
        make_sheet(os.path.join(work, "名单.xlsx"), [["姓名", "部门", "工资"]],
                   [["员工%d" % r, "部门%d" % (r % 7), 1000 + r] for r in range(1, PERSONS + 1)])
        make_sheet(os.path.join(work, "大表.xlsx"), [["工资表"], ["姓名", "部门", "工资"]],
                   [["员工%d" % r, "部门%d" % (r % 7), r] for r in range(1, ROWS + 1)], merges=["A1:C1"])

        # (name, args, signal, file that shows the run has begun, where stderr goes)
        cancels = [
            ("Ctrl-C during the split", ["--split", "xlsx,pdf", "名单.xlsx", "1", "1"], signal.SIGINT,
             "名单.xlsx每人一份.tmp0", None),
            ("SIGTERM during the split, on a terminal", ["--split", "xlsx,pdf", "名单.xlsx", "1", "1"], signal.SIGTERM,
             "名单.xlsx每人一份.tmp0", "stderr"),
            ("Ctrl-C during the PDF", ["--pdf", "大表.xlsx", "2", "1"], signal.SIGINT, None, None),
        ]
        for name, args, sig, marker, terminal in cancels:
            before = sorted(os.listdir(work))
            code, out, err, running, after = run(cli, args, work, terminal, (sig, marker))
            problems = []
            if not running:
                problems.append("the run ended before the signal; make the workbook larger")
            if code != 1:
                problems.append("exit %d" % code)
            # On a terminal the progress line is wiped before the message: the message alone shows.
            lines = screen(err) if terminal else err.splitlines()
            if not lines or not lines[-1].startswith("已取消") or (terminal and lines != [CANCEL]):
                problems.append("stderr %r" % err[-300:])
            if sorted(os.listdir(work)) != before:
                problems.append("left behind: %r" % sorted(set(os.listdir(work)) - set(before)))
            if after > 2:
                problems.append("took %.1f s to stop" % after)
            report(name, problems)

        # A second Ctrl-C does not wait for the first to clean up. Two signals sent at once arrive as
        # one, so they keep coming until the tool has gone: once the first is handled, the next ends
        # it in the middle of removing a few hundred files.
        p = subprocess.Popen([cli, "--split", "xlsx,pdf", "名单.xlsx", "1", "1"], cwd=work,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while p.poll() is None and not os.path.exists(os.path.join(work, "名单.xlsx每人一份.tmp0")):
            time.sleep(0.005)
        time.sleep(0.3)
        while p.poll() is None:
            p.send_signal(signal.SIGINT)
            time.sleep(0.001)
        report("a second Ctrl-C ends the tool at once", [] if p.returncode == -signal.SIGINT else ["exit %d" % p.returncode])
        for left in os.listdir(work):
            if left.startswith("名单.xlsx每人一份"):
                shutil.rmtree(os.path.join(work, left))

        # A run killed outright cleans nothing up; the next run on the same output removes what it
        # left, its own temporary names only.
        kills = [
            ("the split", ["--split", "xlsx,pdf", "名单.xlsx", "1", "1"], "名单.xlsx每人一份.tmp0", "名单.xlsx每人一份"),
            ("the PDF", ["--pdf", "大表.xlsx", "2", "1"], None, "大表.xlsx修改后.pdf"),
        ]
        for name, args, marker, result in kills:
            before = set(os.listdir(work))
            p = subprocess.Popen([cli] + args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while p.poll() is None and time.monotonic() < deadline and not (
                    marker and os.path.exists(os.path.join(work, marker))
                    or not marker and any(n.endswith(".tmp") for n in os.listdir(work))):
                time.sleep(0.005)
            time.sleep(0.2)
            p.kill()
            p.wait()
            left = set(os.listdir(work)) - before
            problems = [] if any(".tmp" in n for n in left) else ["the killed run left nothing to clean up: %r" % sorted(left)]
            code = subprocess.run([cli] + args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            if code != 0:
                problems.append("the next run: exit %d" % code)
            stale = sorted(n for n in os.listdir(work) if ".tmp" in n or n.endswith(".old"))
            if stale:
                problems.append("still there after the next run: %r" % stale)
            report("leftovers of a killed run of %s are removed by the next" % name, problems)
            for made in set(os.listdir(work)) - before:
                path = os.path.join(work, made)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

        # The progress line on a terminal, and nothing on stderr elsewhere or with --quiet.
        split = ["--split", "xlsx", "名单.xlsx", "1", "1"]
        start = time.monotonic()
        code, out, err, _, _ = run(cli, split, work, "stderr")
        seconds = time.monotonic() - start
        problems = [] if code == 0 else ["exit %d" % code]
        problems += progress_problems(err, r"正在生成每人一份：[\d,]+ / 2,000 人(，还需约 \d+ 秒)?", seconds)
        if screen(err):
            problems.append("the line is not cleared: %r" % screen(err))
        if not out.startswith("已生成 2000 个文件\n"):
            problems.append("stdout %r" % out)
        report("progress of the split on a terminal", problems)

        plain = ["大表.xlsx", "2", "1"]
        code, piped, err, _, _ = run(cli, plain, work)
        report("no stderr when it is not a terminal", [] if code == 0 and err == "" and piped else
               ["exit %d, stderr %r, stdout %r" % (code, err, piped)])
        # stdout's lines come while the line shows; each must stand on the screen as printed.
        code, _, both, _, _ = run(cli, plain, work, "both")
        problems = [] if code == 0 else ["exit %d" % code]
        if screen(both) != piped.splitlines():
            problems.append("the screen shows %r, wanted %r" % (screen(both)[:4], piped.splitlines()[:4]))
        first_line = piped.splitlines()[0]
        if "正在读取：" not in both or both.index("正在读取：") > both.index(first_line):
            problems.append("no progress line before stdout's lines: %r" % both[:300])
        report("stdout and the line on one terminal", problems)

        code, _, err, _, _ = run(cli, ["--quiet"] + split, work, "stderr")
        report("--quiet on a terminal", [] if code == 0 and err == "" else ["exit %d, terminal got %r" % (code, err[:200])])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
