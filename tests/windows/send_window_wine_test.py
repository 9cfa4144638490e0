#!/usr/bin/env python3
"""send_window_wine_test.py: the Windows window's 发送邮件 under wine, driven from the keyboard with
xdotool on a virtual display of its own, against the real SMTP server of the mail tests (aiosmtpd,
STARTTLS and AUTH required, a CA made with openssl). The window opened with a pay list of two
people writes 每人一份 as PDF; only then does 发送邮件 (Alt+M) show, and it opens the mail window
over the main one, which checks at once, showing who gets what before any mailbox is filled in.
Filled with Tab from 发件人邮箱
(其他, STARTTLS, localhost, the port, the test CA, the mailbox, 每封间隔 0, and on through 正文, which
Tab leaves as in a dialog, to tick 正文里附上工资条表格), 检查 shows both people;
发送测试邮件给自己 refuses a blank 授权码 at its field and a wrong one in a 出错了 box, then sends the
one "[测试]" mail to the sender; 开始发送 asks first, Enter there (取消 is its default) sends nothing,
and after 确定 each person gets one message holding exactly the bytes of their own
PDF from the split's folder, the send log says 已发送 for both, and the password shows in no output,
no log, no remembered setting and none of the server's files. Esc closes the mail window and gives
the keyboard back to the main window. At 100 % and at 150 % the mail window fits a 1366×768 screen.

The CA is given in CA 证书 on purpose: without one curl's Schannel asks the Windows certificate
store, where wine's Schannel accepts any certificate and any host name, so a test there would pass
with verification broken. With a CA file curl checks the chain and the name itself, matching DNS
names only, so the server is reached as localhost.
--screenshot saves the mail window after the run.
WINEPREFIX comes from the environment; a wine server is started when none runs."""
import argparse
import email
import email.policy
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "smtp"))
import smtp_server  # noqa: E402
from send_wine_test import PEOPLE, write_workbook  # noqa: E402
from window_wine_test import Failure, bind_characters, start_display, stop, wait_for  # noqa: E402

USER = "clerk@example.com"
# Chinese in the 授权码 too: it is typed into the window, not handed over in the environment.
PASSWORD = "窗口授权码-42x"
MAIL_TITLE = "发送邮件"
MAIL_CLASS = "xlsx-header-repeat-mail"
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\xlsx-header-repeat"
# Control ids of the mail window (mail_window.cpp).
ADDRESS_ID, PASSWORD_ID, PACE_ID, BODY_ID, SUMMARY_ID, PREVIEW_ID, STATUS_ID = (
    "206", "208", "212", "214", "216", "218", "221")
# The main window's 状态 line.
MAIN_STATUS_ID = "109"
# Where wine keeps the screen's DPI, as its control panel sets it.
DPI_KEY = r"HKEY_CURRENT_USER\Control Panel\Desktop"
# A 1366×768 screen less a 40-pixel taskbar.
SCREEN = (1366, 728)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True, help="the window program, xlsx-header-repeat.exe")
    ap.add_argument("--control-text", required=True, help="control_text.exe, which prints a control's text")
    ap.add_argument("--screenshot", help="PNG to write the mail window into after the run (not compared)")
    args = ap.parse_args()
    if not os.environ.get("WINEPREFIX"):
        print("FAIL WINEPREFIX is not set")
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL stopped from outside"))
    subprocess.run(["wineserver", "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, start_new_session=True, timeout=60)

    work = pathlib.Path(tempfile.mkdtemp(prefix="xhr-send-window-"))
    workbook = work / "pay.xlsx"
    write_workbook(workbook)
    split = work / "pay.xlsx每人一份"
    log = work / "pay.xlsx发送记录.csv"
    ca, cert, key = smtp_server.make_certificates(work)
    server = smtp_server.TestServer(work / "mail", cert, key, USER, PASSWORD)
    port = server.start()
    out_path, err_path = work / "stdout", work / "stderr"
    xvfb = program = None
    desktop = window = None
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    started = time.monotonic()

    def tool(*argv, timeout=15):
        # Into a file, not a pipe: wine's services keep a pipe open long after the program is done.
        with tempfile.TemporaryFile() as out:
            subprocess.run(list(argv), env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                           timeout=timeout)
            out.seek(0)
            return out.read().decode("utf-8", "replace").strip()

    def xdotool(*argv):
        return tool("xdotool", *argv)

    def ours():
        ids = xdotool("search", "--onlyvisible", "--class", "xlsx-header-repeat").split()
        return {i: xdotool("getwindowname", i) for i in ids}

    def keys(*names):
        # The keys go to the program's thread, and on to whichever of its windows has the focus.
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--delay", "60", *names)

    def type_text(text):
        xdotool("windowfocus", "--sync", window)
        xdotool("type", "--delay", "30", text)

    def control(window_class, number, *action):
        """A control's text as the window shows it, or None when it could not be read; with an
        `action` of control_text's ("click", "focus"), that is done to it first."""
        answer = work / "control.txt"
        if answer.exists():
            answer.unlink()
        tool("wine", "explorer", desktop, os.path.abspath(args.control_text), window_class, number,
             work_typed + "\\control.txt", *action, timeout=60)
        deadline = time.monotonic() + 10
        while not answer.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        return answer.read_bytes().decode("utf-8", "replace").replace("\r\n", "\n") if answer.exists() else None

    def mail_status():
        return control(MAIL_CLASS, STATUS_ID) or ""

    def outputs():
        return b"".join(p.read_bytes() for p in (out_path, err_path) if p.exists()).decode("utf-8", "replace")

    try:
        xvfb, display = start_display()
        env["DISPLAY"] = display
        work_typed = tool("winepath", "-w", str(work), timeout=60)
        ca_typed = tool("winepath", "-w", str(ca), timeout=60)
        bind_characters(display, PASSWORD)
        # 每人一份 as PDF named as by default, whatever an earlier run in the prefix left; no
        # mailbox remembered, so that the window starts as on a clerk's first time.
        for name, value in (("per_person", "1"), ("split_formats", "pdf"), ("gap", "0")):
            tool("wine", "reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f", timeout=60)
        mail_fields = ("provider", "host", "port", "starttls", "cafile", "address", "user", "remember_password",
                       "sender_name", "email_column", "subject", "body", "html", "pace")
        for name in ("list_columns", "file_name", *("mail/" + field for field in mail_fields)):
            tool("wine", "reg", "delete", SETTINGS_KEY, "/v", name, "/f", timeout=60)

        def open_mail_window(dpi, read_status=True):
            """The program on a desktop the size of SCREEN, the workbook split, and Alt+M; the mail
            window's id once it shows, after 发送邮件 was found hidden until the split. Without
            `read_status` the main window's status line is not read through control_text, whose
            wine explorer has now and then hung for a minute on a second desktop in one run."""
            nonlocal desktop, program, window
            stop(program)
            desktop = "/desktop=xhr-send-window-test-%d-%d,%dx%d" % (os.getpid(), dpi, *SCREEN)
            with open(out_path, "ab") as out, open(err_path, "ab") as err:
                program = subprocess.Popen(["wine", "explorer", desktop, args.exe, workbook_typed], env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
            window = wait_for("the window did not open",
                              lambda: next((i for i, n in ours().items() if n.startswith("xlsx")), None), 30)
            if read_status:
                wait_for("the window did not say the workbook was chosen",
                         lambda: control("xlsx-header-repeat", MAIN_STATUS_ID) == "已选择：pay.xlsx", 30)
            else:
                time.sleep(3)
            keys("alt+m")
            time.sleep(0.5)
            if MAIL_TITLE in ours().values():
                raise Failure("Alt+M opened the mail window before 每人一份 was written")
            shutil.rmtree(split, ignore_errors=True)
            # 每人一份 with 2 header rows and 1 row each, from 选择 on.
            keys("Tab", "ctrl+a", "2", "Tab", "ctrl+a", "1", "Tab", "Return")
            wait_for("每人一份 wrote no %r" % sorted(pdfs), lambda: split.is_dir() and pdfs <= set(os.listdir(split)), 30)
            time.sleep(0.5)
            keys("alt+m")
            return wait_for("Alt+M opened no mail window",
                            lambda: next((i for i, n in ours().items() if n == MAIL_TITLE), None), 15)

        def fits(mail, dpi):
            geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", mail).split())
            size = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
            if size[0] > SCREEN[0] or size[1] > SCREEN[1]:
                raise Failure("at %d dpi the mail window is %d×%d, larger than %d×%d" % (dpi, *size, *SCREEN))
            return size

        workbook_typed = tool("winepath", "-w", str(workbook), timeout=60)
        pdfs = {"%d_%s.pdf" % (n, name) for n, (name, _) in enumerate(PEOPLE, 1)}
        # 1. 发送邮件 shows after 每人一份 only.
        mail = open_mail_window(96)
        print("ok   每人一份 wrote %s; Alt+M opened the mail window, which it did not before (%d×%d)"
              % (", ".join(sorted(pdfs)), *fits(mail, 96)))

        # 2. It checks at once, before any mailbox is filled in: who gets what shows first.
        wait_for("the first check did not show both people",
                 lambda: control(MAIL_CLASS, SUMMARY_ID) == "共 2 人，可以发送 2 人。", 30)
        control(MAIL_CLASS, ADDRESS_ID, "focus")
        type_text(USER)
        # Up to 邮箱, at the top, and down the mailbox with Tab, the 授权码 left blank.
        keys(*["shift+Tab"] * 5, "End", "Tab", "End", "Tab", "ctrl+a")
        type_text("localhost")
        keys("Tab", "ctrl+a")
        type_text(str(port))
        keys("Tab", "ctrl+a")
        type_text(ca_typed)
        # 每封间隔 directly: 记住密码 is a stop on the way only where a keyring answers.
        control(MAIL_CLASS, PACE_ID, "focus")
        keys("ctrl+a", "0")
        # On through 主题 and 正文, where Tab moves on as in a dialog, to tick 正文里附上工资条表格.
        keys("Tab", "Tab", "Tab", "space")
        keys("alt+k")
        checked = "共 2 人，可以发送 2 人。"
        wait_for("检查 did not show the table in the letter",
                 lambda: mail_status().startswith("检查完毕") and
                 "正文里附有工资条表格" in (control(MAIL_CLASS, PREVIEW_ID) or ""), 30)
        summary = control(MAIL_CLASS, SUMMARY_ID)
        preview = control(MAIL_CLASS, PREVIEW_ID) or ""
        if summary != checked or "收件人：%s <%s>" % PEOPLE[0] not in preview or "正文里附有工资条表格" not in preview:
            raise Failure("after 检查 the summary is %r and the preview %r" % (summary, preview))
        if control(MAIL_CLASS, BODY_ID) != "":
            raise Failure("Tab left %r in 正文" % control(MAIL_CLASS, BODY_ID))
        print("ok   检查: %s, person 1's mail previewed with the table in its body" % checked)

        # 3. Without the 授权码 the test mail is refused at its field, which gets the keyboard; a wrong
        # one is refused by the server, said in a box, after which the field has the keyboard back;
        # the right one sends the test mail to the sender alone.
        keys("alt+t")
        wait_for("the test mail without a password was not refused at the field",
                 lambda: mail_status() == "请填写邮箱的授权码。", 30)
        type_text("wrong-42")
        keys("alt+t")
        wait_for("a wrong password brought no 出错了 box", lambda: "出错了" in ours().values(), 30)
        refused = mail_status()
        if not refused.startswith("测试邮件没有发出") or server.messages():
            raise Failure("after a wrong password: %r, %d messages" % (refused, len(server.messages())))
        keys("Return")
        wait_for("the box stayed open", lambda: "出错了" not in ours().values(), 15)
        print("ok   the test mail without a 授权码 is refused at the field, with a wrong one in a box: %s" % refused)
        # Into 授权码 again, where a clerk would click.
        control(MAIL_CLASS, PASSWORD_ID, "focus")
        keys("ctrl+a")
        type_text(PASSWORD)
        keys("alt+t")
        wait_for("the test mail was not said sent", lambda: mail_status().startswith("测试邮件已发送"), 60)
        messages = server.messages()
        if len(messages) != 1 or messages[0][0]["rcpt_tos"] != [USER]:
            raise Failure("after the test mail the server has %r" % [m[0] for m in messages])
        subject = email.message_from_bytes(messages[0][1], policy=email.policy.default)["Subject"]
        if not subject.startswith("[测试]"):
            raise Failure("the test mail's subject is %r" % subject)
        print("ok   发送测试邮件给自己: one mail to %s, %r" % (USER, subject))

        # 4. 开始发送 asks first, 取消 its default: Enter by habit sends nothing; 确定 does.
        keys("alt+s")
        wait_for("开始发送 asked nothing", lambda: "确认发送" in ours().values(), 15)
        keys("Return")
        wait_for("the question did not go", lambda: "确认发送" not in ours().values(), 15)
        if len(server.messages()) != 1:
            raise Failure("Enter on the question sent %d messages" % (len(server.messages()) - 1))
        keys("alt+s")
        wait_for("开始发送 asked nothing the second time", lambda: "确认发送" in ours().values(), 15)
        keys("shift+Tab", "Return")
        wait_for("the run did not end with both sent",
                 lambda: mail_status().startswith("已发送 2 封，未发送 0 人。"), 60)
        messages = server.messages()[1:]
        if len(messages) != len(PEOPLE):
            raise Failure("%d messages for %d people" % (len(messages), len(PEOPLE)))
        for number, ((name, address), (envelope, raw)) in enumerate(zip(PEOPLE, messages), 1):
            if envelope["rcpt_tos"] != [address] or not envelope["encrypted"]:
                raise Failure("%s: envelope %r" % (name, envelope))
            attachments = list(email.message_from_bytes(raw, policy=email.policy.default).iter_attachments())
            own = "%d_%s.pdf" % (number, name)
            if [a.get_filename() for a in attachments] != [own] or \
                    attachments[0].get_content() != (split / own).read_bytes():
                raise Failure("%s did not get exactly %s" % (name, own))
        rows = log.read_bytes().decode("utf-8-sig").splitlines()[1:]
        if len(rows) != len(PEOPLE) or not all("已发送" in row for row in rows):
            raise Failure("the send log says %r" % rows)
        print("ok   开始发送 after the question: each person got their own PDF, byte for byte; %s says 已发送"
              % log.name)

        # 5. The password went nowhere but to the server's login.
        settings = tool("wine", "reg", "query", SETTINGS_KEY, timeout=60)
        if USER not in settings:
            raise Failure("the mailbox was not remembered: %r" % settings)
        for where, text in (("the program's output", outputs()), ("the send log", log.read_bytes().decode("utf-8")),
                            ("the settings", settings),
                            ("the server's files", server.saved_bytes().decode("utf-8", "replace"))):
            if PASSWORD in text:
                raise Failure("the password shows in %s" % where)
        if server.logins != [(USER, False), (USER, True), (USER, True)]:
            raise Failure("logins %r: wanted the wrong one refused, then the test mail's and the run's" % server.logins)
        print("ok   the password is in no output, log, setting or saved mail")

        if args.screenshot:
            time.sleep(0.3)
            tool("import", "-window", mail, args.screenshot)
            print("ok   screenshot saved to %s" % args.screenshot)

        # 6. Esc closes it; the main window answers again.
        keys("Escape")
        wait_for("Esc did not close the mail window", lambda: MAIL_TITLE not in ours().values(), 15)
        keys("alt+m")
        wait_for("the main window took no keys after the mail window closed",
                 lambda: MAIL_TITLE in ours().values(), 15)
        print("ok   Esc closes the mail window, and Alt+M in the main window opens it again")

        # 7. At 150 % it still fits the screen: the table and the preview give way.
        tool("wine", "reg", "add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f", timeout=60)
        mail = open_mail_window(144, read_status=False)
        time.sleep(0.5)
        print("ok   at 150 %% the mail window is %d×%d, within %d×%d" % (*fits(mail, 144), *SCREEN))
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL %s" % e)
        if args.screenshot and xvfb and xvfb.poll() is None:
            screen = os.path.splitext(args.screenshot)[0] + "-failure.png"
            subprocess.run(["import", "-window", "root", screen], env=env, capture_output=True, timeout=15)
            print("     the screen is in %s" % screen)
        print("     output: %r" % outputs()[-400:])
        return 1
    finally:
        for process in (program, xvfb):
            stop(process)
        # The prefix's other programs and tests get the usual 96 dpi back.
        subprocess.run(["wine", "reg", "delete", DPI_KEY, "/v", "LogPixels", "/f"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("all mail window checks passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
