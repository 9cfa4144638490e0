#!/usr/bin/python3
# run.py: times the batch tool on the large workloads against the floor and the openpyxl baseline.
#
# Usage (from the repository root):
#   /usr/bin/python3 bench/run.py --build build [--level 6] [--runs 3] [--only W1,W3]
#                                 [--baseline-runs 1 | --no-baseline] [--no-build] [--slips]
#
# --slips runs the tool with the pay-slip options: --keep-format --gap 1, and --page-break where
# the workload has few enough blocks for Excel's 1,026 manual page breaks (the tool refuses more).
#
# Generates the workbooks once into BUILD/bench-data (kept for later runs, remade when the
# generator changes), builds the tool and the floor, then for each workload runs the tool, the
# floor and the baseline, and prints Markdown tables. Wall time, CPU time and peak RSS of the
# tool and the baseline are those of the child process alone, from os.wait4; the floor's times
# are the ones it reports for its timed work. Any failure stops the run with a non-zero exit
# status: a figure from a run that did not produce its output would be meaningless.
#
# The floor deflates the very sheet the tool wrote (deflate's speed depends on the content), once on
# one thread, as a plain program would, and once on as many threads as there are cores, as the tool
# does; each gives its own ratio. --floor-content input deflates the input's sheet instead.
import argparse
import hashlib
import math
import os
import platform
import posixpath
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile
from dataclasses import dataclass, field

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)
sys.path.insert(0, BENCH_DIR)
# Importing the generator must leave no __pycache__ in the source tree.
sys.dont_write_bytecode = True
import make_workloads  # noqa: E402

PYTHON = "/usr/bin/python3"
NEW_SHEET_TITLE = "添加表头"
OUTPUT_SUFFIX = "修改后.xlsx"
TOOL_TARGET = "xlsx-header-repeat-cli"
FLOOR_TARGET = "xhr-floor"
PREVIEW_TARGET = "xhr-preview"
GNU_TIME = "/usr/bin/time"  # Debian package "time", installed by scripts/install-deps.sh
MAIN_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL_NS = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG_REL_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
MIB = 2**20


class BenchError(Exception):
    pass


@dataclass
class Run:
    wall_s: float
    cpu_s: float
    peak_rss_kib: int
    stdout: str


@dataclass
class SheetFacts:
    entry: str
    xml_bytes: int
    deflated_bytes: int
    rows: int
    last_row: int
    cells: int
    merges: int


@dataclass
class Result:
    workload: make_workloads.Workload
    input_bytes: int
    output_bytes: int = 0
    sheet: SheetFacts = None
    tool: list = field(default_factory=list)
    floor: dict = field(default_factory=dict)  # threads -> runs
    floor_deflated: int = 0
    baseline: list = field(default_factory=list)
    baseline_output_bytes: int = 0


def log(text):
    print(text, file=sys.stderr, flush=True)


def run_measured(cmd, what):
    """Runs cmd to completion; returns its wall time, peak RSS and stdout. Raises on failure."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as rss:
        # GNU time starts the command from its own small process. A child forked straight from this
        # script would count this script's memory, which it shares until exec, in its peak RSS.
        start = time.perf_counter()
        proc = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", rss.name] + cmd, stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode("utf-8", "replace")
        stderr = err.read().decode("utf-8", "replace")
        peak_kib = int(rss.read().strip().splitlines()[-1] or 0) if proc.returncode == 0 else 0
    if proc.returncode != 0:
        raise BenchError(f"{what} failed with exit status {proc.returncode}\n"
                         f"command: {' '.join(cmd)}\nstderr:\n{stderr[-4000:]}\nstdout:\n{stdout[-2000:]}")
    return Run(wall, usage.ru_utime + usage.ru_stime, peak_kib, stdout)


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def ensure_workloads(data_dir, workloads):
    """Generates the missing or outdated workbooks; returns their paths by key."""
    os.makedirs(data_dir, exist_ok=True)
    generator = os.path.join(BENCH_DIR, "make_workloads.py")
    made_by = file_digest(generator)
    paths = {}
    stale = []
    for w in workloads:
        path = os.path.join(data_dir, w.file_name)
        paths[w.key] = path
        stamp = path + ".made-by"
        current = open(stamp).read().strip() if os.path.exists(stamp) else None
        if not os.path.exists(path) or current != made_by:
            stale.append(w)
    if stale:
        keys = ",".join(w.key for w in stale)
        log(f"generating {keys} into {data_dir} ...")
        subprocess.run([PYTHON, generator, data_dir, "--only", keys], check=True, stdout=sys.stderr)
        for w in stale:
            with open(paths[w.key] + ".made-by", "w") as f:
                f.write(made_by + "\n")
    return paths


def build_targets(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        raise BenchError(f"{build_dir} is not a configured build folder; run first:\n"
                         f"  cmake -S {REPO_DIR} -B {build_dir} -G Ninja")
    log(f"building {TOOL_TARGET} and {FLOOR_TARGET} in {build_dir} ...")
    done = subprocess.run(["cmake", "--build", build_dir, "--target", TOOL_TARGET, FLOOR_TARGET, PREVIEW_TARGET])
    if done.returncode != 0:
        raise BenchError(f"build failed with exit status {done.returncode}")


def new_sheet_entry(zf):
    """Zip entry name of the sheet titled NEW_SHEET_TITLE, found through workbook.xml and its rels."""
    workbook = ET.fromstring(zf.read("xl/workbook.xml"))
    rel_id = None
    for sheet in workbook.iter(f"{MAIN_NS}sheet"):
        if sheet.get("name") == NEW_SHEET_TITLE:
            rel_id = sheet.get(f"{REL_NS}id")
    if rel_id is None:
        raise BenchError(f"no sheet titled {NEW_SHEET_TITLE} in the output workbook")
    rels = ET.fromstring(zf.read("xl/_rels/workbook.xml.rels"))
    for rel in rels.iter(f"{PKG_REL_NS}Relationship"):
        if rel.get("Id") == rel_id:
            target = rel.get("Target")
            if target.startswith("/"):
                return target[1:]
            return posixpath.normpath(posixpath.join("xl", target))
    raise BenchError(f"relationship {rel_id} of sheet {NEW_SHEET_TITLE} is missing")


def count_sheet(stream):
    """Counts rows, cells and merged ranges of a worksheet stream without holding it in memory."""
    rows = cells = merges = 0
    last_row = 0
    carry = b""
    while True:
        chunk = stream.read(16 << 20)
        data = carry + chunk
        if chunk:
            # Every counted tag starts with '<', so cutting at the last '<' never splits one.
            cut = max(data.rfind(b"<"), 0)
            part, carry = data[:cut], data[cut:]
        else:
            part, carry = data, b""
        rows += part.count(b"<row ") + part.count(b"<row>")
        cells += part.count(b"<c ") + part.count(b"<c>") + part.count(b"<c/>")
        merges += part.count(b"<mergeCell ")
        at = part.rfind(b'<row r="')
        if at >= 0:
            end = part.index(b'"', at + 8)
            last_row = int(part[at + 8:end])
        if not chunk:
            return rows, last_row, cells, merges


def read_output_facts(input_path, output_path):
    with zipfile.ZipFile(input_path) as zin:
        input_names = set(zin.namelist())
    with zipfile.ZipFile(output_path) as zout:
        entry = new_sheet_entry(zout)
        if entry in input_names:
            raise BenchError(f"the new sheet {entry} has the name of an input entry")
        info = zout.getinfo(entry)
        with zout.open(info) as stream:
            rows, last_row, cells, merges = count_sheet(stream)
    if cells == 0:
        raise BenchError(f"no cells found in {entry} of {output_path}")
    return SheetFacts(entry, info.file_size, info.compress_size, rows, last_row, cells, merges)


def fresh_output(path):
    if os.path.exists(path):
        os.remove(path)


def timed_runs(what, w, cmd, output_path, runs):
    """Runs a command that writes output_path `runs` times; each run must write it anew."""
    results = []
    for i in range(runs):
        # The command replaces an existing output; starting from none keeps every run alike.
        fresh_output(output_path)
        run = run_measured(cmd, f"{what} on {w.key}")
        if not os.path.exists(output_path):
            raise BenchError(f"{what} exited 0 on {w.key} but wrote no {output_path}")
        results.append(run)
        log(f"  {what:<8} {w.key} run {i + 1}: {run.wall_s:.2f} s, CPU {run.cpu_s:.2f} s, "
            f"{run.peak_rss_kib / 1024:.0f} MiB")
    return results


MAX_PAGE_BREAKS = 1026


def slip_options(args, w):
    if not args.slips:
        return []
    breaks = make_workloads.block_count(w) - 1
    return ["--keep-format", "--gap", str(SLIP_GAP)] + (["--page-break"] if breaks <= MAX_PAGE_BREAKS else [])


SLIP_GAP = 1


def bench_tool(args, w, input_path, result):
    output_path = input_path + OUTPUT_SUFFIX
    cmd = [args.tool, "--level", str(args.level)] + slip_options(args, w)
    cmd += [input_path, str(w.header_rows), str(w.rows_per_block)]
    result.tool = timed_runs("tool", w, cmd, output_path, args.runs)
    result.output_bytes = os.path.getsize(output_path)
    result.sheet = read_output_facts(input_path, output_path)
    expected_rows = expected_output_rows(w) + (SLIP_GAP * (make_workloads.block_count(w) - 1) if args.slips else 0)
    if result.sheet.last_row > expected_rows:
        raise BenchError(f"{w.key}: new sheet reaches row {result.sheet.last_row}, "
                         f"beyond the {expected_rows} rows of the layout")


def floor_report(run):
    """The key=value words the floor prints."""
    return dict(word.split("=", 1) for word in run.stdout.split() if "=" in word)


def bench_floor(args, w, input_path, result):
    content = None
    extra = []
    if args.floor_content == "output":
        content = os.path.join(args.data, f"{w.key}.new-sheet.xml")
        with zipfile.ZipFile(input_path + OUTPUT_SUFFIX) as zf, zf.open(result.sheet.entry) as src, \
                open(content, "wb") as dst:
            shutil.copyfileobj(src, dst, 16 << 20)
        extra = ["--content", content]
    try:
        for threads in args.floor_threads:
            cmd = [args.floor, "--threads", str(threads)] + extra
            cmd += [input_path, str(result.sheet.xml_bytes), str(args.level)]
            runs = result.floor.setdefault(threads, [])
            for i in range(args.runs):
                run = run_measured(cmd, f"floor on {w.key}")
                report = floor_report(run)
                # The floor times its own work: preparing the bytes it deflates is no part of it.
                run.wall_s, run.cpu_s = float(report["total_s"]), float(report["cpu_s"])
                runs.append(run)
                result.floor_deflated = int(report["deflate_out"])
                log(f"  floor    {w.key} {threads} thread(s) run {i + 1}: {run.wall_s:.2f} s, "
                    f"CPU {run.cpu_s:.2f} s, {run.peak_rss_kib / 1024:.0f} MiB")
    finally:
        if content:
            os.remove(content)


def bench_baseline(args, w, input_path, result):
    # The baseline writes the same output name as the tool; a linked copy of the input in its own
    # folder keeps the tool's output to look at.
    folder = os.path.join(os.path.dirname(input_path), "baseline")
    os.makedirs(folder, exist_ok=True)
    linked = os.path.join(folder, os.path.basename(input_path))
    if os.path.exists(linked):
        os.remove(linked)
    try:
        os.link(input_path, linked)
    except OSError:
        shutil.copyfile(input_path, linked)
    output_path = linked + OUTPUT_SUFFIX
    cmd = [PYTHON, os.path.join(BENCH_DIR, "baseline_openpyxl.py"), linked,
           str(w.header_rows), str(w.rows_per_block)]
    result.baseline = timed_runs("baseline", w, cmd, output_path, args.baseline_runs)
    result.baseline_output_bytes = os.path.getsize(output_path)


def expected_output_rows(w):
    return make_workloads.block_count(w) * (w.header_rows + w.rows_per_block)


def median_wall(runs):
    return statistics.median(r.wall_s for r in runs)


def median_cpu(runs):
    return statistics.median(r.cpu_s for r in runs)


def peak_mib(runs):
    return max(r.peak_rss_kib for r in runs) / 1024


def mib(n):
    return f"{n / MIB:.1f}"


def print_tables(args, results, load_before, load_after):
    threads = args.floor_threads
    if args.slips:
        print("\ntool options: " + "; ".join(f"{r.workload.key} {' '.join(slip_options(args, r.workload))}" for r in results))
    print(f"\nlevel {args.level}; tool and floor {args.runs} runs each (median seconds, highest peak RSS), "
          f"baseline {0 if args.no_baseline else args.baseline_runs} run(s); floor on "
          f"{' and '.join(str(t) for t in threads)} thread(s) deflating the {args.floor_content}'s sheet; "
          f"{os.cpu_count()} cores, {cpu_model()}, "
          f"Python {platform.python_version()}; 1-minute load {load_before:.2f} before, {load_after:.2f} after\n")
    floor_heads = "".join(f" | floor {t}T s | tool/floor {t}T" for t in threads)
    print("| workload | input MiB | output rows | output cells | new sheet XML MiB | tool s | tool CPU s "
          f"| tool peak MiB{floor_heads} | baseline s | baseline peak MiB | baseline/tool |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|" + "--:|--:|" * len(threads) + "--:|--:|--:|")
    for r in results:
        w = r.workload
        tool_s = median_wall(r.tool)
        if r.baseline:
            base_s = median_wall(r.baseline)
            base = f"{base_s:.2f} | {peak_mib(r.baseline):.0f} | {base_s / tool_s:.1f}"
        else:
            base = "- | - | -"
        floors = "".join(f" | {median_wall(r.floor[t]):.2f} | {tool_s / median_wall(r.floor[t]):.2f}" for t in threads)
        print(f"| {w.key} {w.name} ({w.data_rows:,}x{w.cols}, H={w.header_rows}, S={w.rows_per_block}) "
              f"| {mib(r.input_bytes)} | {expected_output_rows(w):,} | {r.sheet.cells:,} | {mib(r.sheet.xml_bytes)} "
              f"| {tool_s:.2f} | {median_cpu(r.tool):.2f} | {peak_mib(r.tool):.0f}{floors} | {base} |")

    print("\n| workload | level | output file MiB | new sheet deflated MiB | floor deflated MiB "
          "| rows written | last row | merged ranges | baseline output MiB |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|--:|")
    for r in results:
        s = r.sheet
        base = mib(r.baseline_output_bytes) if r.baseline else "-"
        print(f"| {r.workload.key} | {args.level} | {mib(r.output_bytes)} | {mib(s.deflated_bytes)} "
              f"| {mib(r.floor_deflated)} | {s.rows:,} | {s.last_row:,} | {s.merges:,} | {base} |")


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def bench_preview(args, workloads, paths):
    """The window's preview: top rows read and drawn, a redraw, the survey behind the summary."""
    print(f"\npreview ({args.runs} runs each, median ms; 900x480 pixels, 保留格式 on; fonts opened once per window)\n")
    print("| workload | open fonts | first preview | redraw (S+1) | survey for the summary |")
    print("|---|---:|---:|---:|---:|")
    for w in workloads:
        out = subprocess.run([args.preview, paths[w.key], str(w.header_rows), str(w.rows_per_block), str(args.runs)],
                             capture_output=True, text=True, check=True).stdout
        words = dict(word.split("=", 1) for word in out.split())
        print(f"| {w.key} {w.name} | {float(words['fonts_ms']):.0f} | {float(words['first_ms']):.0f} | "
              f"{float(words['redraw_ms']):.0f} | {float(words['survey_ms']):.0f} |")


def timed_tool(args, w, extra, book, clean, clean_after=True):
    """args.runs runs of the tool with `extra` options on `book`, each after `clean()`, and once more
    after the last unless the caller still needs what it wrote."""
    runs = []
    for _ in range(args.runs):
        clean()
        runs.append(run_measured([args.tool] + extra + [book, str(w.header_rows), str(w.rows_per_block)],
                                 f"{' '.join(extra)} on {w.key}"))
    if clean_after:
        clean()
    return runs


def bench_split(args, workloads, paths):
    """One file per block against the normal generation of the same workbook, each run once per
    format; the folder is removed after every run."""
    formats = args.split_formats
    print(f"\nsplit (median of {args.runs} runs, seconds and peak MiB; H and S of each workload; "
          f"ms per file is the split's time over its blocks)\n")
    print("| workload | blocks | generation s | " + " | ".join(f"{f} s | {f} ms per file" for f in formats) +
          " | xlsx/generation | peak MiB (" + ", ".join(formats) + ") |")
    print("|---|---:|---:|" + "---:|---:|" * len(formats) + "---:|---|")
    for w in workloads:
        if w.key not in args.split_only:
            continue
        book = paths[w.key]
        folder = book + "每人一份"

        def timed(extra):
            return timed_tool(args, w, extra, book,
                              lambda: (shutil.rmtree(folder, ignore_errors=True), fresh_output(book + "修改后.xlsx")))

        generation = timed([])
        runs = {f: timed(["--split", f]) for f in formats}
        blocks = make_workloads.block_count(w)
        peaks = ", ".join(f"{peak_mib(runs[f]):.0f}" for f in formats)
        per_format = " | ".join(f"{median_wall(runs[f]):.2f} | {median_wall(runs[f]) * 1000 / blocks:.3f}"
                                for f in formats)
        ratio = f"{median_wall(runs['xlsx']) / median_wall(generation):.1f}" if "xlsx" in runs else "n/a"
        print(f"| {w.key} {w.name} | {blocks:,} | {median_wall(generation):.2f} | {per_format} | {ratio} | {peaks} |")


def only_new_sheet(output, path):
    """A copy of the generation's output that lists the new sheet alone, so that LibreOffice converts
    the same sheet as --pdf draws; the other parts stay, unreferenced by the sheet list."""
    with zipfile.ZipFile(output) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as dst:
        for item in src.infolist():
            data = src.read(item)
            if item.filename == "xl/workbook.xml":
                text = data.decode("utf-8")
                text = re.sub(r'<sheet [^>]*name="(?!添加表头")[^"]*"[^>]*/>', "", text)
                text = re.sub(r'activeTab="\d+"', 'activeTab="0"', text)
                data = text.encode("utf-8")
            dst.writestr(item, data)


def bench_pdf(args, workloads, paths):
    """--pdf against the generation alone and against LibreOffice converting the same new sheet."""
    soffice = shutil.which("soffice")
    print(f"\nPDF of the new sheet (median of {args.runs} runs; LibreOffice once; seconds and peak MiB)\n")
    print("| workload | pages | generation s | generation + PDF s | peak MiB | LibreOffice s | LibreOffice peak MiB | LibreOffice / ours |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for w in workloads:
        if w.key not in args.pdf_only:
            continue
        book = paths[w.key]
        pdf = book + "修改后.pdf"

        def timed(extra):
            # The last run's workbook is what LibreOffice converts.
            return timed_tool(args, w, extra, book, lambda: (fresh_output(book + "修改后.xlsx"), fresh_output(pdf)),
                              clean_after=False)

        generation = timed([])
        ours = timed(["--pdf"])
        pages = re.search(r"PDF (\d+) 页", ours[-1].stdout).group(1)
        office = "n/a"
        office_peak = "n/a"
        ratio = "n/a"
        if soffice:
            with tempfile.TemporaryDirectory() as work:
                sheet = os.path.join(work, "new_sheet.xlsx")
                only_new_sheet(book + "修改后.xlsx", sheet)
                profile = "file://" + os.path.join(work, "profile")
                run = run_measured([soffice, f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
                                    "--outdir", work, sheet], f"LibreOffice on {w.key}")
                office = f"{run.wall_s:.1f}"
                office_peak = f"{run.peak_rss_kib / 1024:.0f}"
                ratio = f"{run.wall_s / median_wall(ours):.0f}x"
        fresh_output(pdf)
        print(f"| {w.key} {w.name} | {int(pages):,} | {median_wall(generation):.2f} | {median_wall(ours):.2f} | "
              f"{peak_mib(ours):.0f} | {office} | {office_peak} | {ratio} |")


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Times the batch tool on large workbooks.")
    ap.add_argument("--build", default=os.path.join(REPO_DIR, "build"), help="CMake build folder")
    ap.add_argument("--data", help="workbook folder (default BUILD/bench-data)")
    ap.add_argument("--tool", help=f"tool binary (default BUILD/cli/{TOOL_TARGET})")
    ap.add_argument("--floor", help=f"floor binary (default BUILD/bench/{FLOOR_TARGET})")
    ap.add_argument("--level", type=int, default=3, help="deflate level for tool and floor, 1-9 (the tool's own is 3)")
    ap.add_argument("--runs", type=int, default=3, help="runs of the tool and of the floor")
    ap.add_argument("--floor-threads", default=f"1,{os.cpu_count() or 1}",
                    help="comma-separated deflate thread counts of the floor; each gets its own ratio "
                         "(default: one thread, and one per core as the tool uses)")
    ap.add_argument("--floor-content", choices=("output", "input"), default="output",
                    help="deflate the sheet the tool wrote, or the input's largest sheet, repeated")
    ap.add_argument("--baseline-runs", type=int, default=1)
    ap.add_argument("--no-baseline", action="store_true")
    ap.add_argument("--no-build", action="store_true", help="use the binaries as they are")
    ap.add_argument("--slips", action="store_true", help="run the tool with the pay-slip options")
    ap.add_argument("--only", help="comma-separated workloads, e.g. W1,W3")
    ap.add_argument("--preview", action="store_true", help="time the window's preview instead of the tool")
    ap.add_argument("--pdf", dest="pdf_only", nargs="?", const="W1,W3", default=None,
                    help="time --pdf against the generation and LibreOffice, on these workloads (default W1,W3)")
    ap.add_argument("--split", dest="split_only", nargs="?", const="W1", default=None,
                    help="time --split xlsx, pdf and png against the generation, on these workloads (default W1)")
    ap.add_argument("--split-formats", default="xlsx,pdf,png",
                    help="comma-separated formats --split times, each on its own (default xlsx,pdf,png)")
    args = ap.parse_args(argv)
    if not 1 <= args.level <= 9:
        ap.error("--level must be 1 to 9")
    try:
        args.floor_threads = sorted({int(t) for t in args.floor_threads.split(",")})
    except ValueError:
        ap.error("--floor-threads takes whole numbers, e.g. 1,2")
    args.split_formats = [f for f in args.split_formats.split(",") if f]
    if not args.split_formats or not set(args.split_formats) <= {"xlsx", "pdf", "png"}:
        ap.error("--split-formats takes xlsx, pdf and png, comma-separated")
    if args.runs < 1 or args.baseline_runs < 1 or min(args.floor_threads) < 1:
        ap.error("--runs, --baseline-runs and --floor-threads must be at least 1")
    args.build = os.path.abspath(args.build)
    args.data = os.path.abspath(args.data or os.path.join(args.build, "bench-data"))
    args.tool = os.path.abspath(args.tool or os.path.join(args.build, "cli", TOOL_TARGET))
    args.floor = os.path.abspath(args.floor or os.path.join(args.build, "bench", FLOOR_TARGET))
    args.preview_binary = os.path.join(args.build, "bench", PREVIEW_TARGET)
    return args


def main(argv=None):
    args = parse_args(argv)
    try:
        workloads = make_workloads.select(args.only)
        if not args.no_build:
            build_targets(args.build)
        for binary in (args.tool, args.floor, GNU_TIME):
            if not os.access(binary, os.X_OK):
                raise BenchError(f"{binary} is missing or not executable")
        paths = ensure_workloads(args.data, workloads)
        if args.preview:
            args.preview = args.preview_binary
            bench_preview(args, workloads, paths)
            return 0
        if args.pdf_only:
            args.pdf_only = set(args.pdf_only.split(","))
            bench_pdf(args, workloads, paths)
            return 0
        if args.split_only:
            args.split_only = set(args.split_only.split(","))
            bench_split(args, workloads, paths)
            return 0
        load_before = os.getloadavg()[0]
        results = []
        for w in workloads:
            input_path = paths[w.key]
            log(f"{w.key} {w.name}: {input_path}")
            before = file_digest(input_path)
            result = Result(w, os.path.getsize(input_path))
            bench_tool(args, w, input_path, result)
            bench_floor(args, w, input_path, result)
            if not args.no_baseline:
                bench_baseline(args, w, input_path, result)
            if file_digest(input_path) != before:
                raise BenchError(f"{input_path} changed during the runs; its output cannot be trusted")
            results.append(result)
        print_tables(args, results, load_before, os.getloadavg()[0])
    except (BenchError, subprocess.CalledProcessError) as e:
        log(f"run.py: FAILED: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
