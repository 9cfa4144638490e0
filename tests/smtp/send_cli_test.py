#!/usr/bin/python3
"""send_cli_test.py --cli PATH: the batch tool's --send against a real SMTP server on 127.0.0.1
(aiosmtpd, STARTTLS and AUTH required, a CA made with openssl): each person gets one message with
the split's very file of their own block and nothing of anyone else's; the send log; a refused
recipient and --resend-failed; a second run refused; a wrong password, a server without STARTTLS
and an untrusted certificate send nothing; the test mail; repeated addresses; the password in no
output or argument."""
import argparse
import csv
import email
import email.policy
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import smtp_server  # noqa: E402

USER, PASSWORD = "clerk@example.com", "授权码-Secret-42"
PEOPLE = [("张三", "zhang@example.com"), ("李四", "unknown.li@example.com"), ("王五", "wang@example.com")]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def write_workbook(path, people):
    """A pay list as an office worker's: a merged title, one header row, one person a row."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "工资"
    sheet.append(["2026年12月工资表"])
    sheet.merge_cells("A1:D1")
    sheet.append(["工号", "姓名", "邮箱", "实发工资"])
    for i, (name, address) in enumerate(people):
        sheet.append([1001 + i, name, address, 5000 + 250 * i])
    book.save(path)


def run(cli, workbook, port, ca, *extra, password=PASSWORD):
    env = dict(os.environ, XHR_SMTP_PASSWORD=password)
    argv = [cli, "--split", "pdf", "--send", "--smtp", "localhost:%d" % port, "--security", "starttls",
            "--smtp-user", USER, "--from", USER, "--pace", "0", *(["--cafile", str(ca)] if ca else []), *extra,
            str(workbook), "2", "1"]
    check(PASSWORD not in " ".join(argv), "the password is on the command line")
    done = subprocess.run(argv, env=env, capture_output=True, timeout=120)
    out, err = done.stdout.decode("utf-8"), done.stderr.decode("utf-8")
    check(PASSWORD not in out + err, "the password shows in the tool's output")
    return done.returncode, out, err


def log_rows(workbook):
    path = workbook.parent / (workbook.name + "发送记录.csv")
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="xhr-send-") as temp:
        temp = pathlib.Path(temp)
        ca, cert, key = smtp_server.make_certificates(temp)
        server = smtp_server.TestServer(temp / "mail", cert, key, USER, PASSWORD)
        port = server.start()
        try:
            # 1. Everyone but the refused recipient gets their own slip; the log says so.
            folder = temp / "一月"
            folder.mkdir()
            workbook = folder / "工资表.xlsx"
            write_workbook(workbook, PEOPLE)
            code, out, err = run(args.cli, workbook, port, ca)
            check(code == 3, "one recipient refused: exit %d, wanted 3 (%s)" % (code, err))
            messages = server.messages()
            check(len(messages) == 2, "%d messages arrived, wanted 2" % len(messages))
            split = folder / "工资表.xlsx每人一份"
            for (envelope, raw), (number, (name, address)) in zip(messages, [(1, PEOPLE[0]), (3, PEOPLE[2])]):
                message = parse(raw)
                check(message.defects == [], "defects in %s's message: %r" % (name, message.defects))
                check(envelope["rcpt_tos"] == [address], "envelope %r for %s" % (envelope["rcpt_tos"], name))
                check(message["To"].addresses[0].addr_spec == address, "To %r for %s" % (message["To"], name))
                check(name in str(message["Subject"]) and "2026年12月工资表" in str(message["Subject"]),
                      "subject %r" % str(message["Subject"]))
                attachments = list(message.iter_attachments())
                check(len(attachments) == 1, "%d attachments for %s" % (len(attachments), name))
                file_name = "%d_%s.pdf" % (number, name)
                check(attachments[0].get_filename() == file_name, "attachment %r" % attachments[0].get_filename())
                check(attachments[0].get_content() == (split / file_name).read_bytes(),
                      "%s's attachment is not the split's file" % name)
                for other, other_address in PEOPLE:
                    if other != name:
                        check(other_address.encode() not in raw, "%s's message names %s" % (name, other_address))
            rows = log_rows(workbook)
            check(rows[0] == ["序号", "姓名", "邮箱", "附件", "结果", "服务器回复", "时间"], "log header %r" % rows[0])
            check([r[4] for r in rows[1:]] == ["已发送", "失败", "已发送"], "log results %r" % rows[1:])
            check("550" in rows[2][5], "the refusal's reply is not logged: %r" % rows[2][5])
            print("ok   2 of 3 sent with their own slips, the 550 logged: exit 3")

            # 2. A second run would mail them again: refused, nothing sent.
            code, out, err = run(args.cli, workbook, port, ca)
            check(code == 1 and "已有发送记录" in err, "second run: exit %d, %r" % (code, err))
            check(len(server.messages()) == 2, "the second run sent mail")
            print("ok   a second run is refused: %s" % err.strip().splitlines()[0])

            # 3. The address fixed, --resend-failed sends exactly that one and completes the log.
            people = list(PEOPLE)
            people[1] = ("李四", "li@example.com")
            write_workbook(workbook, people)
            code, out, err = run(args.cli, workbook, port, ca, "--resend-failed")
            check(code == 0, "resend: exit %d (%s)" % (code, err))
            messages = server.messages()
            check(len(messages) == 3 and messages[2][0]["rcpt_tos"] == ["li@example.com"],
                  "resend sent %r" % [m[0]["rcpt_tos"] for m in messages[2:]])
            check([r[4] for r in log_rows(workbook)[1:]] == ["已发送"] * 3, "log after the resend")
            print("ok   --resend-failed sends only the failed one, exit 0")

            # 4. The test mail: person 1's message to the clerk alone, no log.
            folder = temp / "测试"
            folder.mkdir()
            workbook = folder / "工资表.xlsx"
            write_workbook(workbook, people)
            code, out, err = run(args.cli, workbook, port, ca, "--test-to", "me@example.com")
            check(code == 0, "test mail: exit %d (%s)" % (code, err))
            envelope, raw = server.messages()[-1]
            check(envelope["rcpt_tos"] == ["me@example.com"], "test mail went to %r" % envelope["rcpt_tos"])
            check(str(parse(raw)["Subject"]).startswith("[测试]"), "test mail subject")
            check(not (folder / "工资表.xlsx发送记录.csv").exists(), "the test mail wrote a log")
            print("ok   --test-to sends person 1's message to the clerk alone, no log")

            # 5. Refusals before the first message: nothing sent, exit 1.
            before = len(server.messages())
            cases = [
                ("a wrong password", dict(password="wrong"), [], "535"),
                ("an untrusted certificate", dict(ca=None), [], "证书"),
            ]
            for what, changes, extra, said in cases:
                folder = temp / what
                folder.mkdir()
                workbook = folder / "工资表.xlsx"
                write_workbook(workbook, people)
                auths = server.auth_commands
                code, out, err = run(args.cli, workbook, port, changes.get("ca", ca), *extra,
                                     password=changes.get("password", PASSWORD))
                check(code == 1 and said in err, "%s: exit %d, %r" % (what, code, err))
                check(server.auth_commands - auths <= 1, "%s: %d logins tried" % (what, server.auth_commands - auths))
                print("ok   %s sends nothing: %s" % (what, err.strip().splitlines()[-1]))
            folder = temp / "重复"
            folder.mkdir()
            workbook = folder / "工资表.xlsx"
            write_workbook(workbook, [("张三", "same@example.com"), ("李四", "same@example.com")])
            code, out, err = run(args.cli, workbook, port, ca)
            check(code == 1 and "张三" in err and "李四" in err, "repeated address: exit %d, %r" % (code, err))
            check(len(server.messages()) == before, "mail went out despite a refusal")
            print("ok   one address for two people refuses the run: %s" % err.strip())
            check(PASSWORD.encode() not in server.saved_bytes(), "the password reached the server's files")
        finally:
            server.stop()

        # 6. A server that offers no STARTTLS is never sent the password.
        plain = smtp_server.TestServer(temp / "plain", cert, key, USER, PASSWORD, mode="plain")
        port = plain.start()
        try:
            folder = temp / "明文"
            folder.mkdir()
            workbook = folder / "工资表.xlsx"
            write_workbook(workbook, people)
            code, out, err = run(args.cli, workbook, port, ca)
            check(code == 1 and plain.auth_commands == 0, "plain server: exit %d, %d AUTH" % (code, plain.auth_commands))
            print("ok   a server without STARTTLS gets no AUTH: %s" % err.strip().splitlines()[-1])
        finally:
            plain.stop()
    print("all send checks passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL %s" % e)
        sys.exit(1)
