# smtp_server.py: a real SMTP server for the mail tests, on 127.0.0.1, built on aiosmtpd. It asks for a login, refuses
# recipients whose address holds "unknown" with 550 5.1.1, holds a message to a "slow" recipient for half a minute before
# answering, and saves every accepted message (its exact bytes) with its envelope in a folder. It counts every AUTH
# command it receives, whatever its outcome.
#
# Modes: "starttls" (STARTTLS required before AUTH), "ssl" (implicit TLS from the first byte), "plain" (no STARTTLS
# offered, and AUTH offered in the clear, as a careless server does: a good client must still not log in).
import asyncio
import json
import logging
import pathlib
import socket
import ssl
import subprocess
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

MODES = ("starttls", "ssl", "plain")
# aiosmtpd warns, rightly, about AUTH without TLS: that is the "plain" mode's point. It warns in the server's thread.
warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")


def make_certificates(folder):
    """A CA and a server certificate for localhost and 127.0.0.1 signed by it. Returns (ca.pem, server.pem, server.key)."""
    folder = pathlib.Path(folder)
    ca_key, ca_pem = folder / "ca.key", folder / "ca.pem"
    key, csr, pem, ext = folder / "server.key", folder / "server.csr", folder / "server.pem", folder / "san.cnf"
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Mail Test CA")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    ext.write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem, "-days", "2",
        "-extfile", ext)
    return ca_pem, pem, key


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _Handler:
    def __init__(self, server):
        self.server = server

    async def handle_RCPT(self, smtp, session, envelope, address, rcpt_options):
        if "unknown" in address:
            return f"550 5.1.1 <{address}>: User unknown"
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, smtp, session, envelope):
        if any("slow" in to for to in envelope.rcpt_tos):
            await asyncio.sleep(30)
        number = len(list(self.server.folder.glob("*.eml"))) + 1
        stem = self.server.folder / f"{number:04d}"
        stem.with_suffix(".eml").write_bytes(envelope.original_content)
        login = getattr(session.auth_data, "login", b"") or b""
        stem.with_suffix(".json").write_text(json.dumps({
            "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
            "login": login.decode("utf-8", "replace"),
            "encrypted": session.ssl is not None or self.server.mode == "ssl"}))
        return f"250 2.0.0 Ok: queued as {number:04d}"


class _CountingSMTP(SMTP):
    def __init__(self, server, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._server = server

    async def smtp_AUTH(self, arg):
        self._server.auth_commands += 1
        await super().smtp_AUTH(arg)


class _Controller(Controller):
    def __init__(self, server, *args, **kwargs):
        self._server = server
        super().__init__(*args, **kwargs)

    def factory(self):
        return _CountingSMTP(self._server, self.handler, **self.SMTP_kwargs)


class _LogLines(logging.Handler):
    def __init__(self):
        super().__init__(logging.INFO)
        self.lines = []

    def emit(self, record):
        self.lines.append(self.format(record))


class TestServer:
    """Started with start() (returns the port), stopped with stop(). `auth_commands` counts AUTH commands, `logins`
    the (user, accepted) of each credential check, `log` holds the server's own log lines (INFO and up)."""

    def __init__(self, folder, cert, key, user, password, mode="starttls"):
        assert mode in MODES
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.mode, self.user, self.password = mode, user, password
        self.auth_commands = 0
        self.logins = []
        self._log = _LogLines()
        self._context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self._context.load_cert_chain(cert, key)
        self._controller = None

    @property
    def log(self):
        return self._log.lines

    def _authenticate(self, smtp, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        ok = login == self.user and auth_data.password.decode("utf-8", "replace") == self.password
        self.logins.append((login, ok))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    def start(self):
        port = free_port()
        kwargs = dict(hostname="127.0.0.1", port=port, server_hostname="mail.test", auth_required=True,
                      authenticator=self._authenticate)
        if self.mode == "starttls":
            kwargs.update(tls_context=self._context, require_starttls=True)
        elif self.mode == "ssl":
            kwargs.update(ssl_context=self._context, auth_require_tls=False)
        else:
            kwargs.update(auth_require_tls=False)
        logger = logging.getLogger("mail.log")
        logger.setLevel(logging.INFO)
        logger.propagate = False
        logger.addHandler(self._log)
        self._controller = _Controller(self, _Handler(self), **kwargs)
        self._controller.start()
        return port

    def stop(self):
        if self._controller:
            self._controller.stop()
            self._controller = None
        logging.getLogger("mail.log").removeHandler(self._log)

    def messages(self):
        """Every saved message in arrival order: (envelope dict, exact bytes)."""
        return [(json.loads(p.with_suffix(".json").read_text()), p.read_bytes())
                for p in sorted(self.folder.glob("*.eml"))]

    def saved_bytes(self):
        """Everything the server kept on disk, for checks that a secret never reached it."""
        return b"".join(p.read_bytes() for p in sorted(self.folder.iterdir()) if p.is_file())

