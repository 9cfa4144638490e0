#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, and fuzzes each for SECONDS
# (default 60), starting from the kept inputs and the test workbooks. Stops with a non-zero status
# and leaves the crashing input in the work folder when a target fails.
#
#     [XHR_FUZZ_SEED=N] bash fuzz/run.sh [SECONDS] [WORK_FOLDER]
#
# Without XHR_FUZZ_SEED libFuzzer draws a new random seed each run, which is what a long session
# wants. A test run sets one, so that every run tries the same inputs in the same order (as far as
# its time reaches) and cannot fail on something a fresh draw happened upon. The seed used is
# printed either way, to repeat a run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
seed=${XHR_FUZZ_SEED:-}
# libFuzzer takes a seed of 0 for "draw one".
if [ -n "$seed" ] && ! [[ "$seed" =~ ^[1-9][0-9]{0,8}$ ]]; then
  echo "XHR_FUZZ_SEED must be a whole number from 1 to 999999999, not '$seed'" >&2
  exit 2
fi
work=${2:-$(mktemp -d /tmp/xhr-fuzz.XXXXXX)}
mkdir -p "$work/workbook" "$work/sheet" "$work/mail"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXHR_FUZZ=ON -DXHR_SANITIZE=ON -DXHR_BUILD_APP=OFF -DXHR_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzz_workbook fuzz_sheet fuzz_mail

seeds_workbook=(tests/data)
[ -d fuzz/regressions/workbook ] && seeds_workbook+=(fuzz/regressions/workbook)
common=(-max_total_time="$seconds" -rss_limit_mb=4096 -timeout=25 -print_final_stats=1)
[ -z "$seed" ] || common+=(-seed="$seed")

echo "fuzz_workbook for ${seconds}s; work folder $work"
build-fuzz/fuzz/fuzz_workbook "${common[@]}" -max_len=200000 -artifact_prefix="$work/workbook-" \
  "$work/workbook" "${seeds_workbook[@]}" 2>"$work/workbook.log" || { tail -n 60 "$work/workbook.log"; exit 1; }
grep -E "^INFO: Seed:|^stat::number_of_executed_units|^Done" "$work/workbook.log"

echo "fuzz_sheet for ${seconds}s"
build-fuzz/fuzz/fuzz_sheet "${common[@]}" -max_len=65536 -dict=fuzz/sheet.dict -artifact_prefix="$work/sheet-" \
  "$work/sheet" fuzz/corpus/sheet fuzz/regressions/sheet 2>"$work/sheet.log" || { tail -n 60 "$work/sheet.log"; exit 1; }
grep -E "^INFO: Seed:|^stat::number_of_executed_units|^Done" "$work/sheet.log"

echo "fuzz_mail for ${seconds}s"
seeds_mail=(fuzz/corpus/mail)
[ -d fuzz/regressions/mail ] && seeds_mail+=(fuzz/regressions/mail)
build-fuzz/fuzz/fuzz_mail "${common[@]}" -max_len=8192 -dict=fuzz/mail.dict -artifact_prefix="$work/mail-" \
  "$work/mail" "${seeds_mail[@]}" 2>"$work/mail.log" || { tail -n 60 "$work/mail.log"; exit 1; }
grep -E "^INFO: Seed:|^stat::number_of_executed_units|^Done" "$work/mail.log"
