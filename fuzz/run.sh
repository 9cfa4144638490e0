#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, and fuzzes each for SECONDS
# (default 60), starting from the kept inputs and the test workbooks. Stops with a non-zero status
# and leaves the crashing input in the work folder when a target fails.
#
#     bash fuzz/run.sh [SECONDS] [WORK_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
work=${2:-$(mktemp -d /tmp/xhr-fuzz.XXXXXX)}
mkdir -p "$work/workbook" "$work/sheet"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXHR_FUZZ=ON -DXHR_SANITIZE=ON -DXHR_BUILD_APP=OFF -DXHR_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzz_workbook fuzz_sheet

seeds_workbook=(tests/data)
[ -d fuzz/regressions/workbook ] && seeds_workbook+=(fuzz/regressions/workbook)
common=(-max_total_time="$seconds" -rss_limit_mb=4096 -timeout=25 -print_final_stats=1)

echo "fuzz_workbook for ${seconds}s; work folder $work"
build-fuzz/fuzz/fuzz_workbook "${common[@]}" -max_len=200000 -artifact_prefix="$work/workbook-" \
  "$work/workbook" "${seeds_workbook[@]}" 2>"$work/workbook.log" || { tail -n 60 "$work/workbook.log"; exit 1; }
grep -E "^stat::number_of_executed_units|^Done" "$work/workbook.log"

echo "fuzz_sheet for ${seconds}s"
build-fuzz/fuzz/fuzz_sheet "${common[@]}" -max_len=65536 -dict=fuzz/sheet.dict -artifact_prefix="$work/sheet-" \
  "$work/sheet" fuzz/corpus/sheet fuzz/regressions/sheet 2>"$work/sheet.log" || { tail -n 60 "$work/sheet.log"; exit 1; }
grep -E "^stat::number_of_executed_units|^Done" "$work/sheet.log"
