#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test: once in the
# normal build, once more with AddressSanitizer and UndefinedBehaviorSanitizer, once with
# ThreadSanitizer (without the window, whose Qt libraries are not built for it), then a short
# fuzzing run of each fuzz target; then the Windows build, its zip and its tests under wine.
# The normal build's tests also make the Debian package and, as root, install and remove it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DXHR_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j2

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXHR_WERROR=ON -DXHR_SANITIZE=ON
cmake --build build-sanitize
# The table of matched suppressions would land in the stderr that the batch tool's tests compare.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 ctest --test-dir build-sanitize --output-on-failure -j2

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXHR_WERROR=ON -DXHR_TSAN=ON -DXHR_BUILD_APP=OFF
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j2

# A fixed seed: a test run must not fail on a finding that has nothing to do with the change at hand.
# Long fuzzing sessions with fresh seeds are described in fuzz/README.md.
XHR_FUZZ_SEED=${XHR_FUZZ_SEED:-20250520} bash fuzz/run.sh "${XHR_FUZZ_SECONDS:-60}"

bash scripts/build-windows.sh --test
