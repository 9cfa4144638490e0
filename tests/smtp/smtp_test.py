#!/usr/bin/python3
# smtp_test.py: smtp::Session against a real SMTP server (aiosmtpd, smtp_server.py) on 127.0.0.1 with a certificate
# from a CA made for the test. One row per behaviour: what each message's outcome is (sent, code, fatal, our
# sentence), what the server saw (AUTH commands, messages kept with their exact bytes and envelope), and for every row
# that the password shows up in none of the client's output, its command line, or anything the server kept or logged.
#
#     /usr/bin/python3 tests/smtp/smtp_test.py --send-one build/tests/smtp/send_one
import argparse
import base64
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from smtp_server import TestServer, make_certificates  # noqa: E402

USER = "clerk@mail.test"
PASSWORD = "授权码-Qx7#pz"
FROM = "clerk@mail.test"

# What a MIME writer hands over: CRLF lines, UTF-8, a line that begins with a dot (curl must stuff it and the
# server unstuff it) and a lone "." that would end the message early if it were not stuffed.
FIRST = ("From: =?UTF-8?B?5byg5LyfIA==?= <clerk@mail.test>\r\nTo: a@example.com\r\nSubject: pay\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n张伟：本月工资条见附件。\r\n"
         ".leading dot\r\n.\r\n..\r\nend\r\n").encode()
SECOND = ("From: clerk@mail.test\r\nTo: b@example.com\r\nSubject: second\r\n\r\n王芳 " + "x" * 900 + "\r\n").encode()


def secrets():
    raw = PASSWORD.encode()
    return [raw, base64.b64encode(raw), base64.b64encode(b"\0" + USER.encode() + b"\0" + raw)]


def row(sent, code, fatal, reason="", reply=""):
    return dict(sent=sent, code=code, fatal=fatal, reason=reason, reply=reply)


# mode: the server's; security: the client's; messages: (recipient, bytes) sent over one session; expect: one row per
# outcome the client prints (it stops after a fatal one); auth: AUTH commands the server received; delivered: the
# (recipient, bytes) the server kept, in order.
CASES = [
    dict(name="starttls_delivers_exact_bytes", mode="starttls", security="starttls",
         messages=[("a@example.com", FIRST)], expect=[row(1, 250, 0, reply="250 2.0.0 Ok: queued as 0001")],
         auth=1, delivered=[("a@example.com", FIRST)]),
    dict(name="implicit_tls_delivers", mode="ssl", security="ssl",
         messages=[("b@example.com", SECOND)], expect=[row(1, 250, 0)], auth=1, delivered=[("b@example.com", SECOND)]),
    dict(name="two_messages_one_login", mode="starttls", security="starttls",
         messages=[("a@example.com", FIRST), ("b@example.com", SECOND)], expect=[row(1, 250, 0), row(1, 250, 0)],
         auth=1, delivered=[("a@example.com", FIRST), ("b@example.com", SECOND)]),
    # curl closes the connection after a refused recipient: the next message must reconnect and log in again.
    dict(name="refused_recipient_then_good_one", mode="starttls", security="starttls",
         messages=[("unknown@example.com", FIRST), ("b@example.com", SECOND)],
         expect=[row(0, 550, 0, reason="收件人被服务器拒绝（550 5.1.1 <unknown@example.com>: User unknown）",
                     reply="550 5.1.1 <unknown@example.com>: User unknown"), row(1, 250, 0)],
         auth=2, delivered=[("b@example.com", SECOND)]),
    # Accounts get locked after a few failed logins: one try, then the run stops.
    dict(name="wrong_password_stops_at_once", mode="starttls", security="starttls", password="wrong",
         messages=[("a@example.com", FIRST), ("b@example.com", SECOND)],
         expect=[row(0, 535, 1, reason="邮箱或授权码不对（535）", reply="535 5.7.8 Authentication credentials invalid")],
         auth=1, delivered=[]),
    dict(name="no_starttls_offered_no_login", mode="plain", security="starttls",
         messages=[("a@example.com", FIRST)],
         expect=[row(0, None, 1, reason="服务器不支持加密连接（STARTTLS），为保护密码没有登录")], auth=0, delivered=[]),
    dict(name="untrusted_certificate", mode="starttls", security="starttls", cafile=False,
         messages=[("a@example.com", FIRST)], expect=[row(0, None, 1, reason="服务器的证书无法验证")], auth=0, delivered=[]),
    # The two ways a user mixes up ports and encryption.
    dict(name="ssl_to_starttls_port", mode="starttls", security="ssl",
         messages=[("a@example.com", FIRST)], expect=[row(0, 0, 1, reason="建立加密连接失败，请检查端口与加密方式")],
         auth=0, delivered=[]),
    dict(name="starttls_to_ssl_port_times_out", mode="ssl", security="starttls", extra=["--connect-timeout", "2"],
         messages=[("a@example.com", FIRST)], expect=[row(0, 0, 1, reason="连接不上邮件服务器 localhost:")],
         auth=0, delivered=[], within=15),
    # The server holds the message for 30 s after its final dot; a cancel 0.7 s in returns within about a second, says
    # that the server has the whole message, and the next message is not tried. What the server does with the held
    # message is its business: it is stopped before it decides.
    dict(name="cancel_stops_message_in_flight", mode="starttls", security="starttls", extra=["--cancel-after-ms", "700"],
         messages=[("slow@example.com", FIRST), ("b@example.com", SECOND)],
         expect=[row(0, None, 0, reason="已取消，但这封邮件已全部交给服务器"), row(0, 0, 0, reason="已取消")], auth=1,
         delivered=None, within=5),
]


def run_case(case, send_one, work, ca_pem, cert, key):
    folder = work / case["name"]
    server = TestServer(folder / "server", cert, key, USER, PASSWORD, mode=case["mode"])
    port = server.start()
    try:
        cmd = [send_one, "--host", "localhost", "--port", str(port), "--security", case["security"], "--user", USER]
        if case.get("cafile", True):
            cmd += ["--cafile", str(ca_pem)]
        cmd += case.get("extra", []) + [FROM]
        for i, (to, body) in enumerate(case["messages"]):
            path = folder / f"message{i}.eml"
            path.write_bytes(body)
            cmd += [to, str(path)]
        env = {"XHR_SMTP_PASSWORD": case.get("password", PASSWORD), "PATH": "/usr/bin:/bin"}
        started = time.monotonic()
        done = subprocess.run(cmd, env=env, capture_output=True, timeout=60)
        elapsed = time.monotonic() - started
    finally:
        server.stop()

    failures = []
    check = lambda ok, what: ok or failures.append(what)
    out = done.stdout.decode()
    check(done.returncode == 0, f"exit code {done.returncode}")
    # curl's trace would hold the AUTH line: nothing at all may reach stderr.
    check(done.stderr == b"", f"stderr not empty: {done.stderr[:300]!r}")
    lines = [line.split("\t") for line in out.splitlines()]
    check(len(lines) == len(case["expect"]), f"{len(lines)} outcomes, expected {len(case['expect'])}: {out!r}")
    for got, want in zip(lines, case["expect"]):
        sent, code, fatal, reply, reason = got
        check(int(sent) == want["sent"] and int(fatal) == want["fatal"], f"sent/fatal {got}")
        check(want["code"] is None or int(code) == want["code"], f"code {code}, expected {want['code']}")
        check(want["reason"] in reason and (want["reason"] or reason == ""), f"reason {reason!r}")
        check(reply.startswith(want["reply"]), f"reply {reply!r}, expected {want['reply']!r}")
    check(server.auth_commands == case["auth"], f"server saw {server.auth_commands} AUTH, expected {case['auth']}")
    kept = server.messages()
    delivered = [(env["rcpt_tos"], body) for env, body in kept]
    check(case["delivered"] is None or delivered == [([to], body) for to, body in case["delivered"]],
          f"server kept {[(env['rcpt_tos'], len(body)) for env, body in kept]}")
    for envelope, _ in kept:
        check(envelope["mail_from"] == FROM and envelope["login"] == USER and envelope["encrypted"],
              f"envelope {envelope}")
    check(elapsed < case.get("within", 30), f"took {elapsed:.1f} s")
    server_text = server.saved_bytes() + "\n".join(server.log).encode()
    for secret in secrets():
        for where, text in (("stdout", done.stdout), ("stderr", done.stderr), ("argv", " ".join(cmd).encode()),
                            ("server", server_text)):
            check(secret not in text, f"password form {secret[:4]!r}… found in {where}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send-one", required=True)
    args = parser.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory(prefix="smtp_test_") as tmp:
        work = pathlib.Path(tmp)
        ca_pem, cert, key = make_certificates(work)
        for case in CASES:
            failures = run_case(case, args.send_one, work, ca_pem, cert, key)
            print(("FAIL " if failures else "ok   ") + case["name"])
            for failure in failures:
                print("     " + failure)
            failed += bool(failures)
    print(f"{len(CASES) - failed}/{len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
