#!/usr/bin/env python3
"""window_wine_test.py: the Windows window under wine, on a virtual display of its own, driven with
xdotool the way a person uses it: the window's title; "选择" from the keyboard opens the open-file
dialog, where a Chinese path typed into the file name field comes back on standard output and is shown
beside 选择; the numbers typed with Tab and 生成 pressed write the workbook with the header copies, in a
window that fits the desktop's 800 pixels; a bad interval, with Enter in its field, is marked at the
field and said in the status line with no box, its message on standard error, and writes nothing;
生成 on a long workbook (chosen after the status line shows the new choice) hands the keyboard to 取消
while the window keeps drawing the run's progress, and 取消 stops the run, saying so on standard error
without a box and leaving the folder as it was; a workbook of two worksheets chosen next lists them
with the active one selected, and picking the other with the keyboard changes the summary; a gap
stored by an earlier version as 4294967295 starts as 0, and a refused gap of -1 is not remembered;
opened again with 每人一份 (pdf, xlsx), a 文件名 pattern and a 名单列 remembered, Alt+F and Alt+G choose
and generate, the window shows the plan and writes one PDF and one xlsx per person named by the
pattern, with the column in 名单.csv, and 姓名列 says which column 自动 takes; at 125 % and 150 % the
window fits a 1366×768 screen.
Each step needs the one before it, so the first failure ends the run.
--screenshot saves a picture of the window once it has generated, in the frame that wine draws on
a desktop of its own, one during the long run beside it (NAME-running.png), and one of the whole
screen on failure.
WINEPREFIX comes from the environment; a wine server is started when none runs."""
import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import openpyxl

TITLE = "xlsx表头复制  问题反馈：IT 服务台"
OUTPUT_SHEET = "添加表头"
# 2 header rows ("工资表" merged over A1:C1, then "姓名") repeated before every 2 data rows.
FIRST_COLUMN = ["工资表", "姓名", "张三", "李四", "工资表", "姓名", "王五", "赵六", "工资表", "姓名", "钱七"]
MERGED = {"A1:C1", "A5:C5", "A9:C9"}
# Rows and columns of the long workbook: a run of several seconds under wine.
LONG_ROWS, LONG_COLUMNS = "520000", "20"
MAKE_LONG_WORKBOOK = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "app",
                                  "make_long_workbook.py")
CANCELLED = "已取消，没有写出文件。"
# Control ids in the window (summary_id and the others in window.cpp).
SUMMARY_ID, STATUS_ID, CHOSEN_PATH_ID, FIELD_ERROR_ID, NAME_COLUMN_ID = "114", "109", "122", "123", "119"
# The preview's legend: what its marks mean, or whose page it shows.
LEGEND_ID = "129"
EXCLUDE_TOTALS_ID = "125"
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\xlsx-header-repeat"
# Where wine keeps the screen's DPI, as its control panel sets it.
DPI_KEY = r"HKEY_CURRENT_USER\Control Panel\Desktop"
BAD_INTERVALS = [
    ("x", "行数间隔必须是整数，现在是“x”。"),
    ("0", "行数间隔必须大于 0。"),
]


class Failure(Exception):
    pass


def wait_for(what, probe, timeout):
    """Polls `probe` until it returns something true; fails with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("%s (waited %d s)" % (what, timeout))
        time.sleep(0.1)


def start_display():
    """Xvfb on the first free display number, which it reports itself once it accepts clients.
    -noreset keeps the keyboard map set below when the last client leaves."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.5)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        raise Failure("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def bind_characters(display, text):
    """Puts each non-ASCII character of `text` on a free key of the virtual keyboard, as an input
    method hands a Chinese character to the program. Left to itself, xdotool maps such a character
    onto a spare key just for the moment of the key press, and wine, which reads the keyboard map
    later, turns some of them into nothing."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure("cannot open display %s" % display)
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(connection, low, high)
        per_key = ctypes.c_int()
        keymap = x11.XGetKeyboardMapping(connection, low.value, high.value - low.value + 1, per_key)
        # Keycode 8 is left empty: xdotool borrows the first empty key for anything else it types.
        free = [low.value + k for k in range(high.value - low.value + 1)
                if low.value + k > 8 and not any(keymap[k * per_key.value + i] for i in range(per_key.value))]
        x11.XFree(keymap)
        characters = sorted({c for c in text if ord(c) > 0x7F})
        if len(characters) > len(free):
            raise Failure("not enough free keys for %d characters" % len(characters))
        for keycode, character in zip(free, characters):
            keysym = 0x01000000 + ord(character)  # X's keysym for any Unicode character
            syms = (ctypes.c_ulong * 2)(keysym, keysym)
            x11.XChangeKeyboardMapping(connection, keycode, 2, syms, 1)
        x11.XSync(connection, 0)
    finally:
        x11.XCloseDisplay(connection)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True, help="the window program, xlsx-header-repeat.exe")
    ap.add_argument("--data", required=True, help="folder with merged_title_header.xlsx")
    ap.add_argument("--control-text", required=True, help="control_text.exe, which prints a control's text")
    ap.add_argument("--two-sheets", required=True, help="a workbook whose 2nd of 2 worksheets, 14 rows, is active")
    ap.add_argument("--title", default=TITLE, help="the window's title, which holds the build's contact tag")
    ap.add_argument("--screenshot", help="PNG to write the window into once it has generated (not compared)")
    args = ap.parse_args()
    if not os.environ.get("WINEPREFIX"):
        print("FAIL WINEPREFIX is not set")
        return 1
    exe = os.path.abspath(args.exe)
    # ctest ends a test that runs too long with SIGTERM; the finally below must still run.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL stopped from outside"))

    # Returns at once: a running server makes it exit, otherwise it puts itself in the background
    # and stays for the next wine programs (a cold start of wine costs seconds each time).
    subprocess.run(["wineserver", "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, start_new_session=True, timeout=60)

    work = tempfile.mkdtemp(prefix="xhr-window-")
    folder = os.path.join(work, "工资 表")
    os.makedirs(folder)
    workbook = os.path.join(folder, "工资表.xlsx")
    shutil.copy(os.path.join(args.data, "merged_title_header.xlsx"), workbook)
    output = workbook + "修改后.xlsx"
    long_workbook = os.path.join(folder, "长表.xlsx")
    long_output = long_workbook + "修改后.xlsx"
    two_sheets = os.path.join(folder, "两张表.xlsx")
    shutil.copy(args.two_sheets, two_sheets)
    # Written while wine starts; it takes a few seconds.
    maker = subprocess.Popen([sys.executable, MAKE_LONG_WORKBOOK, long_workbook, LONG_ROWS, LONG_COLUMNS],
                             stdin=subprocess.DEVNULL)
    out_path, err_path = os.path.join(work, "stdout"), os.path.join(work, "stderr")
    xvfb = program = None
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    started = time.monotonic()

    def tool(*argv, timeout=15):
        # Into a file, not a pipe: the first wine program on a new server starts wine's services,
        # which keep a pipe open long after the program is done.
        with tempfile.TemporaryFile() as out:
            subprocess.run(list(argv), env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                           timeout=timeout)
            out.seek(0)
            return out.read().decode("utf-8", "replace").strip()

    def xdotool(*argv):
        return tool("xdotool", *argv)

    def ours():
        """The program's visible top-level windows, by id."""
        ids = xdotool("search", "--onlyvisible", "--class", "xlsx-header-repeat").split()
        return {i: xdotool("getwindowname", i) for i in ids}

    def lines(path):
        with open(path, "rb") as f:
            return [line.rstrip("\r") for line in f.read().decode("utf-8", "replace").split("\n")]

    def keys(*names):
        # The X keyboard focus stays on the main window, whose thread wine gives the keys to; they
        # go on from there to whichever of its windows has the focus (the dialog, the message box).
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--delay", "60", *names)

    def type_text(text):
        xdotool("windowfocus", "--sync", window)
        xdotool("type", "--delay", "40", text)

    def snapshot(folder_path):
        found = {}
        for n in os.listdir(folder_path):
            try:
                s = os.stat(os.path.join(folder_path, n))
            except FileNotFoundError:  # a temporary file that was just removed
                continue
            found[n] = (s.st_size, s.st_mtime_ns)
        return found

    def summary(control=SUMMARY_ID, click=False):
        """A control's text (the summary line's unless told) as the window shows it, or None when it
        could not be read; with `click`, the control is clicked first. The helper runs on the
        program's desktop, where alone it finds the window."""
        answer = os.path.join(work, "summary.txt")
        if os.path.exists(answer):
            os.remove(answer)
        tool("wine", "explorer", desktop, os.path.abspath(args.control_text), "xlsx-header-repeat", control,
             work_typed + "\\summary.txt", *(["click"] if click else []), timeout=60)
        deadline = time.monotonic() + 10
        while not os.path.exists(answer) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(answer):
            return None
        with open(answer, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def remembered(name):
        """The type and data of an option in the registry, as reg.exe lists them."""
        for line in tool("wine", "reg", "query", SETTINGS_KEY, "/v", name, timeout=60).splitlines():
            if line.split()[:1] == [name]:
                return line.split()[1:]
        return None

    grabs = []

    def grab(window_id):
        """A picture of the window as a file whose bytes are only its size and pixels."""
        picture = os.path.join(work, "grab%d.ppm" % len(grabs))
        tool("import", "-window", window_id, picture)
        with open(picture, "rb") as f:
            grabs.append(f.read())
        return picture

    try:
        xvfb, display = start_display()
        env["DISPLAY"] = display
        typed = tool("winepath", "-w", workbook, timeout=60)
        long_typed = tool("winepath", "-w", long_workbook, timeout=60)
        two_typed = tool("winepath", "-w", two_sheets, timeout=60)
        work_typed = tool("winepath", "-w", work, timeout=60)
        bind_characters(display, typed + long_typed + two_typed)

        # The options as a version that stored a refused -1 left them: a number that must come back
        # as 0 in the 空行 field, not as a huge gap.
        # The new sheet as the output, whatever an earlier run of this test left in the prefix.
        for name, value in (("keep_format", "0"), ("gap", "4294967295"), ("page_break", "0"), ("per_person", "0"),
                            ("sheet_pdf", "0")):
            tool("wine", "reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_DWORD", "/d", value, "/f", timeout=60)
        tool("wine", "reg", "add", SETTINGS_KEY, "/v", "split_formats", "/t", "REG_SZ", "/d", "xlsx", "/f", timeout=60)
        # The file dialog opens in the folder of the workbook chosen last: none yet; and no 名单列 or
        # 文件名 from an earlier run of this test.
        for name in ("last_folder", "list_columns", "file_name"):
            tool("wine", "reg", "delete", SETTINGS_KEY, "/v", name, "/f", timeout=60)

        # On a desktop of its own: the shared one may belong to a wine process started without a
        # display (wineboot --init, another test), and a window on it would never reach this display.
        desktop = "/desktop=xhr-window-test-%d" % os.getpid()
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            program = subprocess.Popen(["wine", "explorer", desktop, exe], env=env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, start_new_session=True)

        # 1. The window and its whole title.
        window = wait_for("no window titled %r appeared" % args.title,
                          lambda: next((i for i, n in ours().items() if n.startswith("xlsx")), None), 30)
        name = xdotool("getwindowname", window)
        if name != args.title:
            raise Failure("title %r, wanted %r" % (name, args.title))
        print("ok   the window opens titled %r" % name)

        # 2. "选择" has the keyboard when the window opens: Enter opens the dialog.
        keys("Return")
        dialog = wait_for("Enter on the new window opened no dialog (is 选择 focused at first?)",
                          lambda: next((i for i in ours() if i != window), None), 15)
        dialog_title = xdotool("getwindowname", dialog)
        time.sleep(0.3)
        type_text(typed)
        keys("Return")
        chosen = wait_for("the typed path did not come back on standard output",
                          lambda: [line for line in lines(out_path) if line], 15)
        if chosen[-1] != typed:
            raise Failure("chosen path %r, typed %r" % (chosen[-1], typed))
        wait_for("the dialog stayed open", lambda: dialog not in ours(), 10)
        print("ok   选择 opens the dialog (%r) and a typed Chinese path comes back: %s"
              % (dialog_title, chosen[-1]))
        shown = wait_for("the chosen path is not shown beside 选择", lambda: summary(CHOSEN_PATH_ID), 30)
        if shown != typed and not ("…" in shown and shown.startswith(typed[:3]) and typed.endswith(shown.split("…")[-1])):
            raise Failure("beside 选择: %r, chosen %r" % (shown, typed))
        print("ok   the chosen path is shown beside 选择: %r" % shown)

        # 3. From "选择" on, Tab walks 表头行数, 行数间隔, 生成. 空行 stays as it started: only if the
        # stored 4294967295 came back as 0 are the header copies and merges where they are below.
        keys("Tab", "ctrl+a", "2", "Tab", "ctrl+a", "2", "Tab", "Return")
        wait_for("生成 wrote no %s" % os.path.basename(output), lambda: os.path.exists(output), 20)
        # Read again until whole, in case the file shows up before it is written to the end.
        sheet = wait_for("the output cannot be read as a workbook with the sheet %r" % OUTPUT_SHEET,
                         lambda: read_sheet(output), 15)
        first, merged = sheet
        if first != FIRST_COLUMN or merged != MERGED:
            raise Failure("output first column %r merged %r, wanted %r merged %r"
                          % (first, sorted(merged), FIRST_COLUMN, sorted(MERGED)))
        print("ok   2 and 2 typed, 生成: header copies %s, merged %s" % ("/".join(first), ", ".join(sorted(merged))))
        if remembered("gap") != ["REG_SZ", "0"]:
            raise Failure("the run remembered the gap as %r, wanted REG_SZ 0" % remembered("gap"))
        print("ok   a gap stored as 4294967295 came back as 0 and is remembered as 0")
        # The preview below the controls: drawn with the fonts Windows lists (here Debian's, listed
        # under Windows' names), and drawn again for another header size.
        drawn = wait_for("the preview drew nothing below the controls",
                         lambda: (lambda n: n if n > 400 else None)(dark_pixels_below(grab(window), 0.55)), 20)
        keys("shift+Tab", "shift+Tab", "ctrl+a", "1", "Tab", "Tab")
        redrawn = wait_for("the preview did not follow 表头行数 1",
                           lambda: (lambda n: n if n > 400 and n != drawn else None)(
                               dark_pixels_below(grab(window), 0.55)), 20)
        keys("shift+Tab", "shift+Tab", "ctrl+a", "2", "Tab", "Tab")
        wait_for("the preview did not come back for 表头行数 2",
                 lambda: dark_pixels_below(grab(window), 0.55) == drawn, 20)
        print("ok   the preview draws the result (%d dark pixels) and follows 表头行数 (%d for 1)" % (drawn, redrawn))
        width = int(xdotool("getwindowgeometry", "--shell", window).split("WIDTH=")[1].split()[0])
        if width > 800:
            raise Failure("the window is %d pixels wide: it does not fit a desktop 800 pixels wide" % width)
        print("ok   the window is %d pixels wide, within the 800 of the desktop" % width)
        if args.screenshot:
            time.sleep(0.3)
            tool("import", "-window", window, args.screenshot)
            print("ok   screenshot saved to %s" % args.screenshot)

        # 4. A bad interval: marked at the field and said in the status line, with no box; the message
        # on standard error, no file written. Enter in the field presses 生成. Focus is on 生成:
        # Shift+Tab reaches 行数间隔, where it stays.
        keys("shift+Tab")
        for interval, message in BAD_INTERVALS:
            before = snapshot(folder)
            keys("ctrl+a", interval, "Return")
            wait_for("standard error lacks %r" % message, lambda: message in lines(err_path), 10)
            wait_for("the status line does not say %r" % message, lambda: summary(STATUS_ID) == message, 30)
            wait_for("the field's reason is not %r" % message, lambda: summary(FIELD_ERROR_ID) == message, 30)
            time.sleep(0.5)
            if snapshot(folder) != before:
                raise Failure("interval %r changed the folder: %r -> %r" % (interval, before, snapshot(folder)))
            if "出错了" in ours().values():
                raise Failure("interval %r brought a message box" % interval)
            print("ok   interval %r: %s at the field and in the status line, no box, nothing written" % (interval, message))

        # A refused gap is not remembered. From 行数间隔: Tab, Tab, Tab to 空行, where Enter presses 生成.
        keys("ctrl+a", "2", "Tab", "Tab", "Tab", "ctrl+a", "minus", "1", "Return")
        wait_for("standard error lacks the refused gap", lambda: "空行数不能小于 0。" in lines(err_path), 10)
        wait_for("the field's reason is not the refused gap", lambda: summary(FIELD_ERROR_ID) == "空行数不能小于 0。", 30)
        if "出错了" in ours().values():
            raise Failure("a gap of -1 brought a message box")
        if remembered("gap") != ["REG_SZ", "0"]:
            raise Failure("the refused gap was remembered: %r" % remembered("gap"))
        keys("ctrl+a", "0", "shift+Tab", "shift+Tab")
        if summary(FIELD_ERROR_ID) != "":
            raise Failure("the gap's mark stayed after it was typed over")
        print("ok   a gap of -1: marked at the field, no box, and the remembered gap is still 0")

        # 5. The long workbook, chosen from 生成 three Shift+Tabs back on 选择, with 1 and 1.
        if maker.wait(timeout=120) != 0:
            raise Failure("make_long_workbook.py failed")
        keys("shift+Tab", "shift+Tab", "shift+Tab", "Return")
        dialog = wait_for("Enter on 选择 opened no dialog", lambda: next((i for i in ours() if i != window), None), 15)
        time.sleep(0.3)
        type_text(long_typed)
        keys("Return")
        wait_for("the long workbook's path did not come back on standard output",
                 lambda: [line for line in lines(out_path) if line][-1:] == [long_typed], 15)
        wait_for("the dialog stayed open", lambda: dialog not in ours(), 10)
        # A new choice replaces what the last action said.
        wait_for("the status line does not say the new choice",
                 lambda: summary(STATUS_ID) == "已选择：长表.xlsx", 30)
        keys("Tab", "ctrl+a", "1", "Tab", "ctrl+a", "1", "Tab")
        before = snapshot(folder)
        keys("Return")
        run_started = time.monotonic()
        # Two pictures apart differ only if the window keeps drawing the bar while it runs.
        time.sleep(0.5)
        grab(window)
        time.sleep(0.3)
        second = grab(window)
        if os.path.exists(long_output):
            raise Failure("the long run ended before 取消 was pressed; make the workbook longer")
        if grabs[0] == grabs[1]:
            raise Failure("the window looked the same twice during the run: no progress drawn")
        # 生成 gave the keyboard to 取消, so Enter presses it.
        pressed = time.monotonic()
        keys("Return")
        wait_for("standard error lacks %r after 取消" % CANCELLED, lambda: CANCELLED in lines(err_path), 15)
        took = time.monotonic() - pressed
        time.sleep(0.5)
        if snapshot(folder) != before:
            raise Failure("the folder changed after 取消: %r -> %r" % (before, snapshot(folder)))
        if "出错了" in ours().values():
            raise Failure("取消 brought a 出错了 box")
        if ours().get(window) != args.title:
            raise Failure("the window is gone after 取消")
        print("ok   生成 on %s rows: the window drew the progress; 取消 (Enter), pressed %.1f s into the run, "
              "stopped it in %.2f s with no box, no output and no temporary file"
              % (LONG_ROWS, pressed - run_started, took))
        if args.screenshot:
            running = os.path.splitext(args.screenshot)[0] + "-running.png"
            tool("convert", second, running)
            print("ok   screenshot during the run saved to %s" % running)

        # 6. Two worksheets, chosen from 生成 three Shift+Tabs back on 选择, with 1 and 1 still typed:
        # the active 数据 (14 rows) is summarised; Up in the list, seven Tabs on, picks 说明 (1 row).
        keys("shift+Tab", "shift+Tab", "shift+Tab", "Return")
        dialog = wait_for("Enter on 选择 opened no dialog", lambda: next((i for i in ours() if i != window), None), 15)
        time.sleep(0.3)
        type_text(two_typed)
        keys("Return")
        wait_for("the dialog stayed open", lambda: dialog not in ours(), 10)
        seen = [None]

        def shows(text):
            seen[0] = summary()
            return (seen[0] or "").split("\n")[0] == text

        active = "共 13 块，结果 26 行"
        wait_for("the summary never became %r" % active, lambda: shows(active), 30)
        if len(seen[0].split("\n")) != 2:
            raise Failure("no totals warning under the summary: %r" % seen[0])
        keys(*["Tab"] * 7, "Up")
        other = "共 0 块，结果 0 行"
        wait_for("picking 说明 did not change the summary to %r" % other, lambda: shows(other) and "\n" not in seen[0], 30)
        print("ok   two worksheets: %r with the totals warning for the active one, %r after picking the other"
              % (active, other))

        # Back to the long sheet: a click on the drawing gives the keyboard to its scroll bar, and
        # End goes to the last block, which the drawing then shows instead of the first.
        keys("Down")
        wait_for("picking the first sheet again did not bring back %r" % active, lambda: shows(active), 30)
        time.sleep(0.5)
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
        top_of_drawing = dark_pixels_below(grab(window), 0.8)
        xdotool("mousemove", "--window", window, str(int(geometry["WIDTH"]) // 2), str(int(geometry["HEIGHT"]) - 40))
        xdotool("click", "1")
        keys("End")
        end_of_drawing = wait_for("End did not move the drawing",
                                  lambda: (lambda n: n if n != top_of_drawing else None)(
                                      dark_pixels_below(grab(window), 0.8)), 15)
        print("ok   End in the drawing goes to the last block (%d dark pixels at the top, %d at the end)"
              % (top_of_drawing, end_of_drawing))

        # 不包括合计行 leaves the totals row out: the summary says so, and the warning is gone.
        summary(EXCLUDE_TOTALS_ID, click=True)
        left_out = "已排除第 14 行（合计）"
        wait_for("不包括合计行 did not leave the totals out", lambda: left_out in (summary() or ""), 30)
        if "\n" in summary():
            raise Failure("the totals warning stayed with 不包括合计行 ticked: %r" % summary())
        print("ok   不包括合计行: %r" % summary())
        summary(EXCLUDE_TOTALS_ID, click=True)

        # 7. 每人一份 with pdf and xlsx, a 文件名 pattern and a 名单列, as remembered from an earlier
        # start: the window opened again shows the plan before the run, and 生成 writes one PDF and
        # one xlsx per person, named by the pattern, in the folder beside the workbook, with the
        # column in the 名单.
        stop(program)
        for name, value in (("per_person", "1"), ("split_formats", "pdf,xlsx"), ("list_columns", "工资"),
                            ("file_name", "{姓名}-{部门}")):
            tool("wine", "reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f", timeout=60)
        desktop = "/desktop=xhr-window-test-%d-again" % os.getpid()
        with open(out_path, "ab") as out, open(err_path, "ab") as err:
            program = subprocess.Popen(["wine", "explorer", desktop, exe], env=env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, start_new_session=True)
        window = wait_for("the window did not open again",
                          lambda: next((i for i, n in ours().items() if n.startswith("xlsx")), None), 30)
        keys("alt+f")  # 选择(&F)
        dialog = wait_for("Alt+F opened no dialog", lambda: next((i for i in ours() if i != window), None), 15)
        time.sleep(0.3)
        type_text(typed)
        keys("Return")
        wait_for("the dialog stayed open", lambda: dialog not in ours(), 10)
        keys("Tab", "ctrl+a", "2", "Tab", "ctrl+a", "1")
        plan = "将生成 10 个文件（xlsx、pdf）"  # in the order of the boxes
        wait_for("the summary never became %r" % plan, lambda: shows(plan), 30)
        # 自动 says which column it takes, as the split finds it.
        automatic = "自动（A 列 姓名）"
        wait_for("the 姓名列 never showed %r" % automatic, lambda: summary(NAME_COLUMN_ID) == automatic, 30)
        # The preview shows the first person's own page, and Alt+N the next person's.
        first = "第 1 人：张三（张三-财务，共 5 人）"
        wait_for("the preview's legend never said %r" % first, lambda: summary(LEGEND_ID) == first, 30)
        first_page = dark_pixels_below(grab(window), 0.6)
        keys("alt+n")  # 下一人(&N)
        second = "第 2 人：李四（李四-销售，共 5 人）"
        wait_for("Alt+N did not show %r" % second, lambda: summary(LEGEND_ID) == second, 30)
        second_page = wait_for("the page did not change for the second person",
                               lambda: (lambda n: n if n != first_page else None)(dark_pixels_below(grab(window), 0.6)),
                               15)
        print("ok   the names list shows each person's page: %r (%d dark pixels), then Alt+N %r (%d)"
              % (first, first_page, second, second_page))
        keys("alt+g")  # 生成(&G)
        people = ["张三-财务", "李四-销售", "王五-技术", "赵六-技术", "钱七-行政"]
        wanted = {"%s.%s" % (n, ext) for n in people for ext in ("pdf", "xlsx")} | {"名单.csv"}
        split_folder = workbook + "每人一份"
        wait_for("生成 wrote no folder of one file per person %r" % sorted(wanted),
                 lambda: os.path.isdir(split_folder) and set(os.listdir(split_folder)) == wanted, 30)
        listed = lines(os.path.join(split_folder, "名单.csv"))[:2]
        if listed != ["\ufeff序号,姓名,文件,工资,问题", "1,张三,张三-财务.xlsx；张三-财务.pdf,5200,"]:
            raise Failure("名单.csv does not list the files and the 工资 column: %r" % listed)
        print("ok   每人一份 remembered: %r before the run, then %d files named {姓名}-{部门}, 工资 in the 名单"
              % (plan, len(wanted)))

        # 8. At 125 % and 150 % the window fits a 1366×768 screen, on a desktop the size of what a
        # 40-pixel taskbar leaves of it: the preview gives way.
        for dpi in (120, 144):
            stop(program)
            tool("wine", "reg", "add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f", timeout=60)
            desktop = "/desktop=xhr-window-test-%d-%d,1366x728" % (os.getpid(), dpi)
            with open(out_path, "ab") as out, open(err_path, "ab") as err:
                program = subprocess.Popen(["wine", "explorer", desktop, exe], env=env, stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=err, start_new_session=True)
            window = wait_for("the window did not open at %d dpi" % dpi,
                              lambda: next((i for i, n in ours().items() if n.startswith("xlsx")), None), 30)
            time.sleep(1)
            geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
            size = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
            if size[0] > 1366 or size[1] > 728:
                raise Failure("at %d dpi the window is %d×%d, larger than 1366×728" % (dpi, *size))
            print("ok   at %d %% the window is %d×%d, within the 1366×728 a 1366×768 screen leaves"
                  % (dpi * 100 // 96, *size))
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL %s" % e)
        if args.screenshot and grabs:
            with open(os.path.splitext(args.screenshot)[0] + "-last-grab.ppm", "wb") as f:
                f.write(grabs[-1])
        if args.screenshot and xvfb and xvfb.poll() is None:
            screen = os.path.splitext(args.screenshot)[0] + "-failure.png"
            subprocess.run(["import", "-window", "root", screen], env=env, capture_output=True, timeout=15)
            print("     the screen is in %s" % screen)
        for label, path in (("stdout", out_path), ("stderr", err_path)):
            if os.path.exists(path):
                print("     %s: %r" % (label, "\n".join(lines(path))[-400:]))
        return 1
    finally:
        maker.kill()
        maker.wait()
        for process in (program, xvfb):
            stop(process)
        # The prefix's other programs and tests get the usual 96 dpi back.
        subprocess.run(["wine", "reg", "delete", DPI_KEY, "/v", "LogPixels", "/f"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(work, ignore_errors=True)
    print("all window checks passed in %.1f s" % (time.monotonic() - started))
    return 0


def stop(process):
    """Ends `process` and everything in its session: for the program, wine's start.exe, the desktop
    process and the window program itself, any of which may outlive the one started here."""
    if not process:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass


def dark_pixels_below(picture, top_fraction):
    """Dark pixels in the part of a binary PPM picture below `top_fraction` of its height: what the
    preview drew there (text, borders), the window's controls left out."""
    with open(picture, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum, separated by blanks
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height, maximum = int(fields[1]), int(fields[2]), int(fields[3])
    pixels = data[at + 1:]
    # import writes 16-bit samples, most significant byte first, for some visuals; the high byte is enough.
    step = 2 if maximum > 255 else 1
    count = 0
    for y in range(int(height * top_fraction), height):
        row = pixels[3 * step * width * y:3 * step * width * (y + 1)]
        count += sum(1 for x in range(0, len(row), 3 * step)
                     if row[x] + row[x + step] + row[x + 2 * step] < 3 * 96)
    return count


def read_sheet(path):
    """First column of the non-empty rows and the merged ranges of the new sheet, or None while the
    file is not a whole workbook yet."""
    try:
        sheet = openpyxl.load_workbook(path)[OUTPUT_SHEET]
    except Exception:
        return None
    first = [row[0] for row in sheet.iter_rows(values_only=True) if any(v is not None for v in row)]
    return first, {str(r) for r in sheet.merged_cells.ranges}


if __name__ == "__main__":
    sys.exit(main())
