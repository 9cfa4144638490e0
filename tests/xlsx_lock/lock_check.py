#!/usr/bin/python3
# lock_check.py: the compound files and locked workbooks of xlsx_lock, read back by readers that
# share no code with it: olefile for the container (streams, sizes, the mini stream, DIFAT and each
# storage's red-black tree), msoffcrypto for the encryption (right password only, integrity
# verified, the exact original bytes), openpyxl for the decrypted workbook, and LibreOffice, which
# must open a locked workbook with its password and refuse it without.
#
#     /usr/bin/python3 tests/xlsx_lock/lock_check.py --case compound|lock|large|libreoffice \
#         --tool build/tests/xlsx_lock/xlsx_lock_tool
import argparse
import io
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
import zipfile

import msoffcrypto
import msoffcrypto.exceptions
import olefile
import openpyxl

RED, BLACK = 0, 1
NOSTREAM = 0xFFFFFFFF
PRINTABLE = "".join(chr(c) for c in range(0x20, 0x7F))


def run_tool(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True)


# ---- compound files --------------------------------------------------------------------------

def write_tree(folder, tree):
    """tree: {name: bytes | dict}; dicts become folders, which the tool turns into storages."""
    os.makedirs(folder, exist_ok=True)
    for name, value in tree.items():
        path = os.path.join(folder, name)
        if isinstance(value, dict):
            write_tree(path, value)
        else:
            with open(path, "wb") as f:
                f.write(value)


def flatten(tree, prefix=()):
    for name, value in tree.items():
        path = prefix + (name,)
        yield path, value
        if isinstance(value, dict):
            yield from flatten(value, path)


def sibling_key(name):
    # The format's order: fewer UTF-16 units first, then unit by unit without case.
    units = name.upper().encode("utf-16-le")
    return (len(units), tuple(int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2)))


def tree_problems(ole, storage_sid, where):
    """The siblings under one storage: in name order, and a valid red-black tree."""
    problems = []
    order = []

    def walk(sid, depth):
        """Returns the black height below sid, or None once a problem is recorded."""
        if sid == NOSTREAM:
            return 1
        if depth > 64:
            problems.append(f"{where}: sibling tree loops")
            return None
        entry = ole.direntries[sid]
        for child in (entry.sid_left, entry.sid_right):
            if entry.color == RED and child != NOSTREAM and ole.direntries[child].color == RED:
                problems.append(f"{where}: red {entry.name!r} has a red child")
        left = walk(entry.sid_left, depth + 1)
        order.append(entry.name)
        right = walk(entry.sid_right, depth + 1)
        if left is None or right is None:
            return None
        if left != right:
            problems.append(f"{where}: black heights {left} and {right} under {entry.name!r}")
            return None
        return left + (entry.color == BLACK)

    top = ole.direntries[storage_sid].sid_child
    if top != NOSTREAM and ole.direntries[top].color != BLACK:
        problems.append(f"{where}: the tree's root {ole.direntries[top].name!r} is red")
    walk(top, 0)
    if [sibling_key(n) for n in order] != sorted(sibling_key(n) for n in order) or \
            len({sibling_key(n) for n in order}) != len(order):
        problems.append(f"{where}: siblings out of order: {order}")
    return problems


def read_back(path, tree):
    """Every storage and stream of `tree`, and nothing else, with its bytes; every tree valid."""
    problems = []
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    expected = {path_: value for path_, value in flatten(tree)}
    listed = {tuple(p) for p in ole.listdir(streams=True, storages=True)}
    if listed != set(expected):
        problems.append(f"entries differ: missing {sorted(set(expected) - listed)}, "
                        f"extra {sorted(listed - set(expected))}")
    for entry_path, value in expected.items():
        name = "/".join(entry_path)
        if isinstance(value, dict):
            if ole.get_type(name) != olefile.STGTY_STORAGE:
                problems.append(f"{name!r} is not a storage")
            continue
        data = ole.openstream(name).read() if ole.exists(name) else None
        if data != value:
            problems.append(f"{name!r}: {None if data is None else len(data)} bytes read back, {len(value)} written")
    storages = [e for e in ole.direntries if e is not None and e.entry_type == olefile.STGTY_STORAGE]
    for entry in [ole.direntries[0]] + storages:
        problems += tree_problems(ole, entry.sid, entry.name)
    return ole, problems


def make_compound(tool, work, label, tree):
    folder = os.path.join(work, label)
    write_tree(folder, tree)
    out = os.path.join(work, label + ".cfb")
    done = run_tool(tool, "compound", folder, out)
    if done.returncode != 0:
        return None, [f"tool exit {done.returncode}: {done.stderr.strip()}"]
    return out, []


def check_compound(tool, work):
    rng = random.Random(20270102)
    results = []

    sizes = [0, 1, 63, 64, 65, 4095, 4096, 4097, 5000]
    tree = {f"s{n}": rng.randbytes(n) for n in sizes}
    tree["Box"] = {"数据": rng.randbytes(100), "\x06Primary": rng.randbytes(4096), "café": b"x" * 10,
                   "Inner": {"Deep": b"d"}}
    tree["Empty"] = {}
    path, problems = make_compound(tool, work, "sizes", tree)
    if path:
        ole, problems = read_back(path, tree)
        by_name = {e.name: e for e in ole.direntries if e is not None}
        if not by_name["s4095"].is_minifat or by_name["s4096"].is_minifat:
            problems.append("streams under 4,096 bytes belong in the mini stream, the rest in sectors")
    results.append(("streams of 0 to 5,000 bytes, nested and empty storages, Chinese and \\x06 names", problems))

    tree = {"Big": rng.randbytes(10_000_000), "small": b"tail"}
    path, problems = make_compound(tool, work, "difat", tree)
    if path:
        ole, problems = read_back(path, tree)
        if ole.num_difat_sectors < 1:
            problems.append(f"{ole.num_fat_sectors} FAT sectors but no DIFAT sector")
    results.append(("a 10 MB stream, whose FAT needs DIFAT sectors", problems))

    tree = {f"item{i}": rng.randbytes(rng.randrange(0, 6000)) for i in range(300)}
    tree["Sub"] = {f"Part{i:02}": rng.randbytes(rng.randrange(0, 300)) for i in range(40)}
    path, problems = make_compound(tool, work, "many", tree)
    if path:
        ole, problems = read_back(path, tree)
        if ole.num_mini_fat_sectors < 2:
            problems.append(f"only {ole.num_mini_fat_sectors} mini FAT sector")
    results.append(("340 streams: many directory and mini FAT sectors, trees of every shape", problems))

    # Every size of storage from 0 to 40 entries, so that each shape of the tree is built once.
    for count in range(0, 41):
        tree = {f"n{i}": b"" for i in range(count)}
        path, problems = make_compound(tool, work, f"count{count}", tree)
        if path:
            problems = read_back(path, tree)[1]
        if problems:
            results.append((f"a storage of {count} entries", problems))
            break
    else:
        results.append(("storages of 0 to 40 entries each form a valid red-black tree", []))
    return results


# ---- locked workbooks ------------------------------------------------------------------------

def make_workbook(path, name, pay):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资条"
    ws.append(["姓名", "工号", "实发"])
    ws.append([name, 7001, pay])
    wb.save(path)


def lock(tool, source, target, password):
    done = run_tool(tool, "lock", source, target, password)
    if done.returncode != 0:
        raise RuntimeError(f"lock exit {done.returncode}: {done.stderr.strip()}")


def decrypt(path, password):
    """The package inside, integrity verified; raises when the password is refused."""
    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password, verify_password=True)
        out = io.BytesIO()
        office.decrypt(out, verify_integrity=True)
    return out.getvalue()


def refused(path, password):
    try:
        decrypt(path, password)
    except msoffcrypto.exceptions.DecryptionError:  # a wrong key, or none for an empty password
        return True
    return False


def read(path):
    with open(path, "rb") as f:
        return f.read()


def zip_of_size(size, rng):
    """A zip of exactly `size` bytes: one stored entry named "a" and the 100 bytes of zip around it."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("a"), rng.randbytes(size - 100), zipfile.ZIP_STORED)
    assert len(out.getvalue()) == size, len(out.getvalue())
    return out.getvalue()


def check_workbooks(tool, work):
    results = []
    people = [("张伟", "Zhang Wei 7001!", 6123.5), ("王芳", "Wang-Fang#7002", 5980)]
    books = []
    for i, (name, password, pay) in enumerate(people):
        plain = os.path.join(work, f"{i + 1}_{name}.xlsx")
        make_workbook(plain, name, pay)
        locked = os.path.join(work, f"{i + 1}_{name}.locked.xlsx")
        lock(tool, plain, locked, password)
        books.append((plain, locked, name, password, pay))

    problems = []
    for plain, locked, name, password, pay in books:
        inner = decrypt(locked, password)
        if inner != read(plain):
            problems.append(f"{name}: decrypted {len(inner)} bytes differ from the {len(read(plain))} locked")
            continue
        ws = openpyxl.load_workbook(io.BytesIO(inner))["工资条"]
        if [c.value for c in ws[2]] != [name, 7001, pay]:
            problems.append(f"{name}: openpyxl reads {[c.value for c in ws[2]]}")
    results.append(("each person's password opens their file: the same bytes, integrity verified, openpyxl reads it",
                    problems))

    (_, first, _, first_pw, _), (_, second, _, second_pw, _) = books
    problems = [f"{label} opened it" for label, path, pw in (
        ("a password in the wrong case", first, first_pw.lower()),
        ("the password short of its last character", first, first_pw[:-1]),
        ("the other person's password", first, second_pw),
        ("the other person's password", second, first_pw),
        ("an empty password", second, "")) if not refused(path, pw)]
    results.append(("a wrong password and another person's password are refused", problems))

    problems = []
    rng = random.Random(7)
    for size in (111, 112, 113, 4095, 4096, 4097, 8192, 8193):
        package = zip_of_size(size, rng)
        plain = os.path.join(work, f"package{size}.xlsx")
        with open(plain, "wb") as f:
            f.write(package)
        lock(tool, plain, plain + ".locked", "x")
        inner = decrypt(plain + ".locked", "x")
        if inner != package:
            problems.append(f"{size} bytes: decrypted {len(inner)} bytes that differ")
    results.append(("packages around the 16-byte block and the 4,096-byte segment decrypt exactly", problems))

    problems = []
    long_password = (PRINTABLE * 3)[:255]
    plain = books[0][0]
    for password in ("a", long_password, " <&\"'> "):
        locked = os.path.join(work, "edge.xlsx")
        lock(tool, plain, locked, password)
        if refused(locked, password):
            problems.append(f"{len(password)}-character password {password[:12]!r}… refused")
        if len(password) > 1 and not refused(locked, password[:-1]):
            problems.append(f"{len(password)}-character password opened without its last character")
    results.append(("passwords of 1 and 255 characters, spaces and XML's special characters", problems))

    results.append(("the container holds what Excel writes: EncryptionInfo 4.4 with its descriptor, the data spaces",
                    container_problems(books[0][1])))
    return results


def container_problems(path):
    problems = []
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    listed = {"/".join(p) for p in ole.listdir(streams=True, storages=False)}
    wanted = {"EncryptionInfo", "EncryptedPackage", "\x06DataSpaces/Version", "\x06DataSpaces/DataSpaceMap",
              "\x06DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace",
              "\x06DataSpaces/TransformInfo/StrongEncryptionTransform/\x06Primary"}
    if listed != wanted:
        problems.append(f"streams {sorted(listed)}")
        return problems
    info = ole.openstream("EncryptionInfo").read()
    if info[:8] != b"\x04\x00\x04\x00\x40\x00\x00\x00":
        problems.append(f"EncryptionInfo starts {info[:8].hex()}")
    ns = {"e": "http://schemas.microsoft.com/office/2006/encryption",
          "p": "http://schemas.microsoft.com/office/2006/keyEncryptor/password"}
    root = ET.fromstring(info[8:])
    key = root.find("e:keyEncryptors/e:keyEncryptor/p:encryptedKey", ns)
    for element, label in ((root.find("e:keyData", ns), "keyData"), (key, "encryptedKey")):
        got = {a: element.get(a) for a in ("keyBits", "hashAlgorithm", "cipherAlgorithm", "cipherChaining")}
        if got != {"keyBits": "256", "hashAlgorithm": "SHA512", "cipherAlgorithm": "AES",
                   "cipherChaining": "ChainingModeCBC"}:
            problems.append(f"{label} {got}")
    if key.get("spinCount") != "100000":
        problems.append(f"spinCount {key.get('spinCount')}")
    primary = ole.openstream("\x06DataSpaces/TransformInfo/StrongEncryptionTransform/\x06Primary").read()
    if "{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}".encode("utf-16-le") not in primary:
        problems.append("\\x06Primary does not name the encryption transform")
    return problems


def check_large(tool, work):
    plain = os.path.join(work, "large.xlsx")
    make_workbook(plain, "赵敏", 7100)
    # Stored random bytes keep the package over 7 MB, as a slip with a big picture would be.
    with zipfile.ZipFile(plain, "a") as z:
        z.writestr(zipfile.ZipInfo("xl/media/image1.bin"), os.urandom(8_000_000), zipfile.ZIP_STORED)
    locked = plain + ".locked"
    lock(tool, plain, locked, "Zhao Min 7100")
    problems = []
    ole = olefile.OleFileIO(locked, raise_defects=olefile.DEFECT_INCORRECT)
    if ole.num_difat_sectors < 1:
        problems.append(f"{os.path.getsize(locked)} bytes but no DIFAT sector")
    inner = decrypt(locked, "Zhao Min 7100")
    if inner != read(plain):
        problems.append(f"decrypted {len(inner)} bytes differ from the {os.path.getsize(plain)} locked")
    elif openpyxl.load_workbook(io.BytesIO(inner))["工资条"]["A2"].value != "赵敏":
        problems.append("openpyxl does not read the name back")
    if refused(locked, "Zhao Min 7100") or not refused(locked, "Zhao Min 710"):
        problems.append("the password check is wrong on a large file")
    return [(f"an {os.path.getsize(plain) // 1_000_000} MB workbook (DIFAT) decrypts exactly", problems)]


# ---- LibreOffice -----------------------------------------------------------------------------

class LibreOffice:
    """A headless soffice of our own, with its own profile, reached over a named pipe."""

    def __init__(self, work):
        import uno  # python3-uno; imported here so that the other cases do not need it
        from com.sun.star.connection import NoConnectException
        self.uno = uno
        pipe = f"xlsx_lock_check_{os.getpid()}"
        profile = uno.systemPathToFileUrl(os.path.join(work, "lo-profile"))
        self.process = subprocess.Popen(
            ["soffice", f"-env:UserInstallation={profile}", "--headless", "--invisible", "--nologo", "--norestore",
             "--nodefault", f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        # A hung LibreOffice must not outlive the test.
        self.watchdog = threading.Timer(300, self.kill)
        self.watchdog.start()
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(240):
            try:
                ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                break
            except NoConnectException:
                time.sleep(0.5)
        else:
            self.kill()
            raise RuntimeError("LibreOffice did not start")
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def property(self, name, value):
        from com.sun.star.beans import PropertyValue
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p

    def first_cells(self, path, password):
        """The text of A2 and the number in C2 of the first sheet, or None when LibreOffice refuses the file."""
        props = [self.property("Hidden", True), self.property("ReadOnly", True)]
        if password is not None:
            props.append(self.property("Password", password))
        try:
            doc = self.desktop.loadComponentFromURL(self.uno.systemPathToFileUrl(path), "_blank", 0, tuple(props))
        except Exception:  # LibreOffice reports a refused password as an I/O or argument error
            return None
        if doc is None:
            return None
        try:
            sheet = doc.Sheets.getByIndex(0)
            return sheet.getCellByPosition(0, 1).String, sheet.getCellByPosition(2, 1).Value
        finally:
            doc.close(True)

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:  # the bridge drops as LibreOffice quits
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        self.kill()
        self.process.wait()
        self.watchdog.cancel()


def check_libreoffice(tool, work):
    plain = os.path.join(work, "1_张伟.xlsx")
    make_workbook(plain, "张伟", 6123.5)
    locked = os.path.join(work, "1_张伟.locked.xlsx")
    lock(tool, plain, locked, "Zhang Wei 7001!")
    office = LibreOffice(work)
    try:
        problems = []
        got = office.first_cells(locked, "Zhang Wei 7001!")
        if got != ("张伟", 6123.5):
            problems.append(f"with the password: {got}")
        for label, password in (("without a password", None), ("with a wrong password", "Zhang Wei 7001")):
            got = office.first_cells(locked, password)
            if got is not None:
                problems.append(f"{label} it opened: {got}")
    finally:
        office.close()
    return [("LibreOffice opens the locked workbook with its password only", problems)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True, choices=["compound", "lock", "large", "libreoffice"])
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    check = {"compound": check_compound, "lock": check_workbooks, "large": check_large,
             "libreoffice": check_libreoffice}[args.case]
    with tempfile.TemporaryDirectory() as work:
        try:
            results = check(args.tool, work)
        except Exception as e:  # a reader's refusal midway is a failure of the files, shown as one
            results = [(f"the {args.case} case stopped", [f"{type(e).__name__}: {e}"])]
    failures = 0
    for what, problems in results:
        print(("ok    " if not problems else "FAIL  ") + what + "".join("\n      " + p for p in problems))
        failures += bool(problems)
    print(f"{len(results) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
