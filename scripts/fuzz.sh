#!/usr/bin/env bash
# Runs the fuzzers of a fuzz build (-DOSTRA_FUZZ=ON, clang) for the given number
# of seconds in all: three quarters for the dispatcher, from a seed corpus of
# one valid frame per message id, the rest for the loaders of the files the
# client reads back (login history, user settings, config.ini, the caches).
# Fails when a fuzzer finds a crash, a sanitizer report, a leak or a hang.
set -euo pipefail
build=${1:?usage: scripts/fuzz.sh <builddir> <seconds>}
seconds=${2:-60}
build=$(cd "$build" && pwd)
cmake --build "$build" -j"$(nproc)" --target fuzz_dispatch fuzz_files fuzz_corpus
dispatch_seconds=$((seconds * 3 / 4))
files_seconds=$((seconds - dispatch_seconds))

work="$build/fuzz/run"
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus" "$work/home" "$work/files/seeds" "$work/files/corpus"
"$build/fuzz/fuzz_corpus" "$work/seeds"

run() { # fuzzer, seconds, folders...
  local fuzzer=$1 time=$2; shift 2
  OSTRA_HOME="$work/home" QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$fuzzer" -max_total_time="$time" -timeout=10 -rss_limit_mb=4096 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" "$@"
}

cd "$work"
run fuzz_dispatch "$dispatch_seconds" "$work/corpus" "$work/seeds"

# File seeds: the first byte picks the loader (see fuzz/fuzz_files.cpp).
seeds="$work/files/seeds"
zeros() { head -c "$1" /dev/zero; }
{ printf '\000\002\000\000\000\001\000\000\000alice'; zeros 119; printf '\000'; } > "$seeds/history"
{ printf '\000\001\000\000\000\001\000\000\000\042\020\000\000nick'; zeros 108; } > "$seeds/history-old"
printf '\001{"mic_volume":80,"font_color":"#00FF00","auto_reply":"hi"}' > "$seeds/usercfg"
printf '\002[config]\napp=OstraClient\nskin=2\n' > "$seeds/ini"
for kind in 3 4 5; do
  { printf "\\00$kind"'\001\000\000\000\002\000\000\000'; zeros 900; } > "$seeds/cache$kind"
done
{ printf '\006'; zeros 259; } > "$seeds/roll"
cd "$work/files"
run fuzz_files "$files_seconds" "$work/files/corpus" "$seeds"
