#!/usr/bin/python3
# decode_test.py: messages from write_message over a table of subjects, display names and file names
# (Chinese, full-width, emoji, punctuation, spaces, very long, mixed with ASCII, and lengths that put a
# word's cut on a character's edge) read back by independent decoders: Python's email package with
# policy=default (no defects anywhere, every value equal), its legacy API (decode_header,
# collapse_rfc2231_value), and Perl's Encode MIME-Header where Perl is installed.
#
#     /usr/bin/python3 tests/mail/decode_test.py --writer build/tests/mail/write_message
import argparse
import datetime
import email
import email.header
import email.policy
import email.utils
import os
import re
import shutil
import subprocess
import sys
import tempfile

FROM = "wang.kuaiji@example.com"
TO = "zhang.san@example.cn"
DATE = datetime.datetime(2027, 1, 2, 4, 8, 8, tzinfo=datetime.timezone.utc)

CHINESE_13 = "一二三四五六七八九十甲乙丙"  # 39 bytes: exactly one encoded-word
CASES = [
    # name, subject, from name, to name, attachment file names
    ("chinese", "2026年12月工资条", "财务部 王会计", "张三", ["张三工资条.pdf"]),
    ("exactly_one_word", CHINESE_13, CHINESE_13, CHINESE_13, [CHINESE_13[:-2] + ".pdf"]),
    ("one_char_past_a_word", CHINESE_13 + "丁", CHINESE_13 + "丁", "李四", [CHINESE_13 + "丁.pdf"]),
    ("emoji_across_the_cut", CHINESE_13[:12] + "😀" + CHINESE_13, "一二三四五六七八九十甲乙😀丙", "😀",
     [CHINESE_13[:12] + "😀😀.png"]),
    ("ascii_before_chinese", "3月工资条" * 8, "A" + "张" * 20, "x张", ["1" + "名" * 30 + ".pdf"]),
    ("two_byte_and_emoji", "é😀" * 12, "é😀" * 8, "ü", ["é😀" * 10 + ".pdf"]),
    ("full_width", "ＡＢＣ１２３，工资（税后）：１２３４５．６７元！", "Ｗａｎｇ　会计", "张　三", ["工资条（全角）１２３．ｐｄｆ"]),
    ("mixed_ascii", "Pay slip 2026年12月 for 张三 - please check", "Payroll 财务", "Zhang San 张三",
     ["slip 2026年12月 张三.pdf", "report.xlsx"]),
    ("punctuation", "\"Quoted\" (not a comment) <x@y> ; , : =?UTF-8?B?5byg?= 100%", "Zhang, \"San\" <boss@example.com>",
     "a\\b (c)", ["a;b=c \"d\" 'e' %41 *.pdf", "=?UTF-8?B?5byg?=.pdf"]),
    ("spaces", "  工资  条 ", "  ", "a  b", ["two  spaces .pdf"]),
    ("plain_ascii", "Pay slip", "Payroll", "Zhang San", ["slip.pdf"]),
    ("very_long", "很长的主题" * 40 + " " + "x" * 150 + " end", "财务" * 30, "Z" * 70,
     ["名字" * 100, "f" * 196 + ".pdf"]),
    ("empty", "", "", "", ["x"]),
]


def attachment_bytes(index, name):
    # Every byte value and an empty file among them.
    return b"" if name == "x" else bytes(range(256)) + os.urandom(1000 + 37 * index)


def write(writer, folder, case_index, subject, from_name, to_name, files, html):
    args = [writer, os.path.join(folder, "out.eml"), "--from-name", from_name, "--from", FROM,
            "--to-name", to_name, "--to", TO, "--subject", subject, "--text", text_of(subject),
            "--date", str(int(DATE.timestamp()))]
    if html:
        args += ["--html", html_of(subject)]
    contents = []
    for k, name in enumerate(files):
        path = os.path.join(folder, f"{k}.bin")
        data = attachment_bytes(case_index + k, name)
        with open(path, "wb") as f:
            f.write(data)
        args += ["--attach", name, "", path]
        contents.append(data)
    subprocess.run(args, check=True)
    with open(args[1], "rb") as f:
        return f.read(), contents


def text_of(subject):
    return f"您好：\n\n{subject}\n附件是您的工资条。\n" if subject else ""


def html_of(subject):
    return f"<p>{subject}</p>\n<p>工资条</p>"


def crlf(text):
    # Text bodies go out in canonical form.
    return text.replace("\n", "\r\n")


class Checker:
    def __init__(self):
        self.failures = 0

    def equal(self, case, what, got, expected):
        if got != expected:
            self.failures += 1
            print(f"FAIL {case}: {what}: got {got!r}, expected {expected!r}")


# The one defect Python's policy=default reports on purpose: encoded-words inside the quoted name=
# of an attachment's Content-Type, which mail programs without RFC 2231 need and read.
NAME_DEFECTS = {"encoded word inside quoted string", "missing trailing whitespace after encoded-word"}
WORD = re.compile(r"=\?UTF-8\?[BQ]\?[^?]*\?=")


def decoded_words(raw):
    """The encoded-words in `raw`, each decoded by itself (a cut character shows as U+FFFD)."""
    return [email.header.decode_header(w)[0][0].decode("utf-8", "replace") for w in WORD.findall(raw)]


def check_default(check, case, data, subject, from_name, to_name, files, contents, html):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for part in msg.walk():
        check.equal(case, f"defects of {part.get_content_type()}", part.defects, [])
        for key, value in part.items():
            defects = {str(d) for d in value.defects}
            if key == "Content-Type" and part.get_filename() is not None:
                defects -= NAME_DEFECTS
            check.equal(case, f"defects of header {key}", defects, set())
    check.equal(case, "Subject", str(msg["Subject"]), subject)
    for key, name, address in (("From", from_name, FROM), ("To", to_name, TO)):
        addresses = msg[key].addresses
        check.equal(case, f"{key} count", len(addresses), 1)
        got = addresses[0].display_name
        # Python 3.11's policy=default keeps the space between two encoded-words of a display name,
        # which decoders are to drop (its legacy API and Perl below drop it). Then each word must
        # still decode by itself to its piece of the name, so no word is cut inside a character.
        pieces = decoded_words(email.message_from_bytes(data)[key])
        if got != name and len(pieces) > 1:
            check.equal(case, f"{key} name word by word", got, " ".join(pieces))
            check.equal(case, f"{key} name from its words", "".join(pieces), name)
        else:
            check.equal(case, f"{key} name", got, name)
        check.equal(case, f"{key} address", addresses[0].addr_spec, address)
    check.equal(case, "Date", msg["Date"].datetime, DATE)
    check.equal(case, "Message-ID domain", msg["Message-ID"].split("@")[-1], "example.com>")
    check.equal(case, "plain body", msg.get_body(("plain",)).get_content(), crlf(text_of(subject)))
    if html:
        check.equal(case, "html body", msg.get_body(("html",)).get_content(), crlf(html_of(subject)))
    attachments = list(msg.iter_attachments())
    check.equal(case, "attachment count", len(attachments), len(files))
    for part, name, content in zip(attachments, files, contents):
        check.equal(case, "attachment filename", part.get_filename(), name)
        check.equal(case, "attachment name=", part.get_param("name"), name)
        check.equal(case, "attachment bytes", part.get_content(), content)


def legacy_text(value):
    return str(email.header.make_header(email.header.decode_header(value)))


def check_legacy(check, case, data, subject, from_name, to_name, files, contents):
    msg = email.message_from_bytes(data)  # compat32: the older, separate decoding code
    check.equal(case, "legacy Subject", legacy_text(msg["Subject"]), subject)
    for key, name, address in (("From", from_name, FROM), ("To", to_name, TO)):
        raw_name, raw_address = email.utils.parseaddr(msg[key])
        check.equal(case, f"legacy {key} name", legacy_text(raw_name), name)
        check.equal(case, f"legacy {key} address", raw_address, address)
    attachments = [p for p in msg.walk() if p.get("Content-Disposition", "").startswith("attachment")]
    for part, name, content in zip(attachments, files, contents):
        value = part.get_param("filename", header="content-disposition")
        check.equal(case, "legacy filename", email.utils.collapse_rfc2231_value(value), name)
        check.equal(case, "legacy name=", legacy_text(part.get_param("name")), name)
        check.equal(case, "legacy bytes", part.get_payload(decode=True), content)


def perl_decode(values):
    script = ("use Encode; binmode STDIN; binmode STDOUT; local $/ = \"\\0\";"
              "while (my $v = <STDIN>) { chomp $v; print encode('UTF-8', decode('MIME-Header', $v)), \"\\0\"; }")
    out = subprocess.run(["perl", "-e", script], input=b"".join(v.encode() + b"\0" for v in values),
                         capture_output=True, check=True).stdout
    return [v.decode() for v in out.split(b"\0")[:-1]]


def check_perl(check, case, data, subject, from_name, to_name, files):
    msg = email.message_from_bytes(data)
    unfold = lambda v: v.replace("\r\n", "")
    raw = [unfold(msg["Subject"])]
    expected = [subject]
    for key, name in (("From", from_name), ("To", to_name)):
        value = unfold(msg[key])
        if value.startswith("=?"):  # encoded-words; Encode leaves quoted strings as they are
            raw.append(value[:value.rindex(" <")])
            expected.append(name)
    for part, name in zip([p for p in msg.walk() if p.get_filename() is not None], files):
        value = unfold(part["Content-Type"])
        raw.append(value[value.index('name="') + 6:-1])
        expected.append(name)
    for got, want in zip(perl_decode(raw), expected):
        check.equal(case, "perl MIME-Header", got, want)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    args = parser.parse_args()
    have_perl = shutil.which("perl") is not None and subprocess.run(
        ["perl", "-MEncode::MIME::Header", "-e", "1"], capture_output=True).returncode == 0
    check = Checker()
    with tempfile.TemporaryDirectory() as folder:
        for index, (case, subject, from_name, to_name, files) in enumerate(CASES):
            html = index % 2 == 0
            data, contents = write(args.writer, folder, index, subject, from_name, to_name, files, html)
            check_default(check, case, data, subject, from_name, to_name, files, contents, html)
            check_legacy(check, case, data, subject, from_name, to_name, files, contents)
            if have_perl:
                check_perl(check, case, data, subject, from_name, to_name, files)
    print(f"{len(CASES)} messages, perl {'used' if have_perl else 'not installed'}, {check.failures} failures")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
