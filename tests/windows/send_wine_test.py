#!/usr/bin/python3
"""send_wine_test.py --cli EXE --locales DIR: the Windows batch tool's --send under wine, against a
real SMTP server on 127.0.0.1 (aiosmtpd from ../smtp, STARTTLS and AUTH required, a CA made with
openssl): both people of a pay list get their own message with the split's very PDF; a wrong
password and a CA that did not sign the server's certificate each stop the run with nothing sent,
the latter without a login; the password, which holds characters outside code page 936, logs in
and shows in no output. (wine honours the manifest's UTF-8 code page, so this passes however the
tool reads its environment; it is the Windows versions before 10 1903 that need the UTF-16 read.)

Only a CA given with --cafile is tested. Without it curl's Schannel asks the Windows certificate
store, and wine's Schannel there accepts any certificate and any host name: such a test would pass
with verification broken. With --cafile curl checks the chain and the name itself, and it matches
DNS names only, so the server is reached as localhost. Trust in the system store can be checked on
real Windows only."""
import argparse
import email
import email.policy
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "smtp"))
import smtp_server  # noqa: E402

USER = "clerk@example.com"
# Korean and an emoji are not in code page 936.
PASSWORD = "授权码-한글-🔑-42"
PEOPLE = [("张三", "zhang@example.com"), ("李四", "li@example.com")]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def windows_path(path):
    return subprocess.run(["winepath", "-w", str(path)], capture_output=True, text=True, check=True,
                          timeout=120).stdout.strip()


def write_workbook(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "工资"
    sheet.append(["2026年12月工资表"])
    sheet.merge_cells("A1:D1")
    sheet.append(["工号", "姓名", "邮箱", "实发工资"])
    for i, (name, address) in enumerate(PEOPLE):
        sheet.append([1001 + i, name, address, 5000 + 250 * i])
    book.save(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--locales", required=True, help="folder holding the zh_CN.UTF-8 locale (LOCPATH)")
    args = ap.parse_args()
    if "WINEPREFIX" not in os.environ:
        sys.exit("WINEPREFIX is not set")
    base_env = dict(os.environ, WINEDEBUG="-all", LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8",
                    LOCPATH=os.path.abspath(args.locales))
    with tempfile.TemporaryDirectory(prefix="xhr-wine-send-") as temp:
        temp = pathlib.Path(temp)
        # The CA in a Chinese folder: curl must open it by its UTF-8 name.
        certificates = temp / "证书"
        certificates.mkdir()
        ca, cert, key = smtp_server.make_certificates(certificates)
        other = temp / "别的CA"
        other.mkdir()
        other_ca = smtp_server.make_certificates(other)[0]
        server = smtp_server.TestServer(temp / "mail", cert, key, USER, PASSWORD)
        port = server.start()

        def run(what, ca_file, password=PASSWORD):
            folder = temp / what
            folder.mkdir()
            workbook = folder / "工资表.xlsx"
            write_workbook(workbook)
            argv = ["wine", args.cli, "--split", "pdf", "--send", "--smtp", "localhost:%d" % port,
                    "--security", "starttls", "--smtp-user", USER, "--from", USER, "--pace", "0",
                    "--cafile", windows_path(ca_file), windows_path(workbook), "2", "1"]
            started = time.monotonic()
            done = subprocess.run(argv, env=dict(base_env, XHR_SMTP_PASSWORD=password), capture_output=True,
                                  timeout=180)
            seconds = time.monotonic() - started
            out = done.stdout.decode("utf-8", "replace")
            err = done.stderr.decode("utf-8", "replace")
            check(PASSWORD not in out + err, "%s: the password shows in the tool's output" % what)
            return done.returncode, out, err, folder / "工资表.xlsx每人一份", seconds

        try:
            code, out, err, split, seconds = run("两人", ca)
            check(code == 0, "two people: exit %d (%s)" % (code, err.strip()))
            messages = server.messages()
            check(len(messages) == 2, "%d messages arrived, wanted 2" % len(messages))
            check(server.logins == [(USER, True)], "logins %r: wanted one accepted" % server.logins)
            for number, ((name, address), (envelope, raw)) in enumerate(zip(PEOPLE, messages), 1):
                check(envelope["rcpt_tos"] == [address] and envelope["encrypted"],
                      "%s: envelope %r" % (name, envelope))
                message = email.message_from_bytes(raw, policy=email.policy.default)
                attachments = list(message.iter_attachments())
                file_name = "%d_%s.pdf" % (number, name)
                check([a.get_filename() for a in attachments] == [file_name],
                      "%s: attachments %r" % (name, [a.get_filename() for a in attachments]))
                check(attachments[0].get_content() == (split / file_name).read_bytes(),
                      "%s's attachment is not the split's file" % name)
            print("ok   2 of 2 sent with the split's own PDFs, one login (%.1f s for the run)" % seconds)

            # Each is refused before the first message; the tool exits 1 and names the reason.
            # An unverified server never gets a login; a refused one is not tried again.
            cases = [("wrong password", ca, "wrong-密码", "535", 1),
                     ("certificate from another CA", other_ca, PASSWORD, "证书", 0)]
            for what, ca_file, password, said, logins in cases:
                before, auths = len(server.messages()), server.auth_commands
                code, out, err, split, seconds = run(what, ca_file, password)
                check(code == 1 and said in err, "%s: exit %d, %r" % (what, code, err.strip()))
                check(len(server.messages()) == before, "%s: mail went out" % what)
                check(server.auth_commands - auths == logins,
                      "%s: %d logins tried, wanted %d" % (what, server.auth_commands - auths, logins))
                print("ok   %s sends nothing: %s" % (what, err.strip().splitlines()[-1]))
            check(PASSWORD.encode() not in server.saved_bytes(), "the password reached the server's files")
        finally:
            server.stop()
    print("all wine send checks passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL %s" % e)
        sys.exit(1)
