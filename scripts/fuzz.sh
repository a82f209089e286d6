#!/usr/bin/env bash
# Runs the dispatcher fuzzer of a fuzz build (-DOSTRA_FUZZ=ON, clang) for the
# given number of seconds, from a seed corpus of one valid frame per message id.
# Fails when the fuzzer finds a crash, a sanitizer report, a leak or a hang.
set -euo pipefail
build=${1:?usage: scripts/fuzz.sh <builddir> <seconds>}
seconds=${2:-60}
build=$(cd "$build" && pwd)
cmake --build "$build" -j"$(nproc)" --target fuzz_dispatch fuzz_corpus

work="$build/fuzz/run"
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus" "$work/home"
"$build/fuzz/fuzz_corpus" "$work/seeds"

cd "$work"
OSTRA_HOME="$work/home" QT_QPA_PLATFORM=offscreen \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/fuzz/fuzz_dispatch" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
