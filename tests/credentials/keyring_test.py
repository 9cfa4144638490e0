#!/usr/bin/python3
# keyring_test.py: runs credentials_tests against a Secret Service of its own: a private session bus
# (dbus-run-session) with gnome-keyring-daemon, HOME and XDG folders in a temporary folder, and no
# prompter reachable. secret-tool, another libsecret client, checks what the program stored.
#
#     /usr/bin/python3 tests/credentials/keyring_test.py --case store --tests build/tests/credentials/credentials_tests
#
# --case store:  an unlocked keyring; then a locked one, which must be refused without a prompt.
# --case nobus:  a bus address that leads nowhere, no address at all, and a bus that never answers.
# --case store exits 77 (skipped) when gnome-keyring-daemon is not installed.
import argparse
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

SCHEMA = "org.xlsx_header_repeat.Mailbox"
# The same values as in keyring_test.cpp.
KEPT_ACCOUNT = "张伟@example.com@smtp.163.com:465"
KEPT_PASSWORD = "留给下一次运行的授权码 kept"
FORGOTTEN_ACCOUNT = "张伟@example.com@smtp.qq.com:465"
EARLIER_ACCOUNT = "另一次运行@smtp.example.com:587"
EARLIER_PASSWORD = "上次存的 授权码"
KEYRING_PASSWORD = "keyring-login-pw"
MARK = "==== credentials_tests starts ===="


def run(command, stdin_text=None, timeout=60):
    return subprocess.run(command, input=stdin_text, capture_output=True, text=True, timeout=timeout)


def start_keyring(unlock):
    # The daemon forks itself away and its first process returns at once. Without --unlock the
    # login keyring stays locked.
    if unlock:
        done = run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], KEYRING_PASSWORD)
    else:
        done = run(["gnome-keyring-daemon", "--replace", "--components=secrets"], "")
    if done.returncode != 0:
        sys.exit(f"gnome-keyring-daemon failed: {done.stderr}")


def secret_tool(*arguments, stdin_text=None):
    return run(["secret-tool", *arguments], stdin_text)


def store_earlier_item():
    done = secret_tool("store", "--label=另一次运行", "xdg:schema", SCHEMA, "account", EARLIER_ACCOUNT,
                       stdin_text=EARLIER_PASSWORD)
    if done.returncode != 0:
        sys.exit(f"secret-tool store failed: {done.stderr}")


def tests_pass(tests, gtest_filter, env=None):
    try:
        return subprocess.run([tests, f"--gtest_filter={gtest_filter}"], env=env, timeout=60).returncode == 0
    except subprocess.TimeoutExpired:
        print(f"credentials_tests --gtest_filter={gtest_filter} did not return within 60 s", file=sys.stderr)
        return False


def run_tests(tests, gtest_filter):
    print(MARK, file=sys.stderr, flush=True)
    return tests_pass(tests, gtest_filter)


def inside_unlocked(tests):
    start_keyring(unlock=True)
    store_earlier_item()
    failures = [] if run_tests(tests, "SystemKeyring.*") else ["credentials_tests failed"]

    lookup = secret_tool("lookup", "xdg:schema", SCHEMA, "account", KEPT_ACCOUNT)
    if lookup.returncode != 0 or lookup.stdout != KEPT_PASSWORD:
        failures.append(f"secret-tool does not find the kept password (exit {lookup.returncode})")
    # Replacing must not leave the earlier item beside the new one.
    search = secret_tool("search", "--all", "account", KEPT_ACCOUNT)
    items = [line for line in search.stdout.splitlines() if line.startswith("[")]
    if len(items) != 1:
        failures.append(f"{len(items)} items for the kept account, not 1")
    if f"label = xlsx-header-repeat 邮箱授权码：{KEPT_ACCOUNT}" not in search.stdout.splitlines():
        failures.append("the kept item lacks its label")
    if f"schema = {SCHEMA}" not in search.stdout.splitlines():
        failures.append("the kept item lacks the program's schema")
    if secret_tool("lookup", "account", FORGOTTEN_ACCOUNT).returncode == 0:
        failures.append("the forgotten account is still stored")
    return failures


def inside_locked(tests):
    start_keyring(unlock=True)
    store_earlier_item()
    start_keyring(unlock=False)
    return [] if run_tests(tests, "NoUsableStore.*") else ["credentials_tests failed with a locked keyring"]


def inside(case, tests):
    failures = inside_unlocked(tests) if case == "unlocked" else inside_locked(tests)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


def private_environment(root):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL",
                        "SSH_AUTH_SOCK", "XDG_SESSION_TYPE")}
    for name, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        path = root / folder
        path.mkdir(mode=0o700)
        env[name] = str(path)
    # secret-tool converts its arguments from the locale's encoding: the Chinese ones need UTF-8.
    env["LC_ALL"] = "C.UTF-8"
    return env


def stop_daemons(home):
    # Only the daemons started for this run: they alone have its HOME.
    marker = f"HOME={home}".encode() + b"\0"
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if (proc / "comm").read_text().strip() != "gnome-keyring-d":
                continue
            if marker not in (proc / "environ").read_bytes():
                continue
            os.kill(int(proc.name), signal.SIGTERM)
        except (OSError, ValueError):
            pass


def in_session(case, tests, env):
    done = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, "--inside", case, "--tests", tests],
                          env=env, capture_output=True, text=True, timeout=180)
    sys.stdout.write(done.stdout)
    sys.stderr.write(done.stderr)
    failures = [] if done.returncode == 0 else [f"the {case} keyring case failed"]
    # dbus-daemon logs each service it starts: the program must never have started a prompt.
    after_mark = done.stderr.split(MARK, 1)[-1] if MARK in done.stderr else ""
    if "SystemPrompter" in after_mark:
        failures.append(f"the {case} keyring case asked for a prompt")
    return failures


def silent_bus(path):
    # Takes every connection and never says a word, like a Secret Service that hangs.
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(8)
    held = []  # accepted connections stay open, unanswered

    def accept():
        while True:
            try:
                held.append(listener.accept()[0])
            except OSError:
                return

    threading.Thread(target=accept, daemon=True).start()
    return listener


def without_bus(tests, env, root):
    failures = []
    nowhere = dict(env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={root}/nowhere")
    listener = silent_bus(str(root / "silent"))
    silent = dict(env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={root}/silent")
    try:
        for name, case_env, gtest_filter in (("an address leading nowhere", nowhere, "NoUsableStore.*"),
                                             ("no address", env, "NoUsableStore.*"),
                                             ("a bus that never answers", silent, "SilentBus.*")):
            if not tests_pass(tests, gtest_filter, case_env):
                failures.append(f"credentials_tests failed with {name}")
    finally:
        listener.close()
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=["store", "nobus"])
    parser.add_argument("--inside", choices=["unlocked", "locked"])
    parser.add_argument("--tests", required=True)
    args = parser.parse_args()
    if args.inside:
        return inside(args.inside, args.tests)
    if args.case == "store" and shutil.which("gnome-keyring-daemon") is None:
        print("gnome-keyring-daemon is not installed (scripts/install-deps.sh installs it)")
        return 77

    with tempfile.TemporaryDirectory(prefix="keyring-test-", ignore_cleanup_errors=True) as folder:
        root = pathlib.Path(folder)
        env = private_environment(root)
        try:
            if args.case == "store":
                failures = in_session("unlocked", args.tests, env) + in_session("locked", args.tests, env)
            else:
                failures = without_bus(args.tests, env, root)
        finally:
            stop_daemons(env["HOME"])
    for failure in failures:
        print(f"FAIL: {failure}")
    print("keyring: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
