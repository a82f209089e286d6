#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#  1. the normal build (GUI tests under xvfb-run);
#  2. one clang build of the non-GUI parts with AddressSanitizer and
#     UndefinedBehaviorSanitizer: their tests, then the dispatcher fuzz target
#     (the libraries carry the fuzzer's coverage hooks, so one build serves both);
#  3. a ThreadSanitizer build of what the "tsan" tests need: the connection,
#     chat-server and media-engine tests, and a deliberate race that
#     ThreadSanitizer must report.
# Benchmark programs are not built. The compiler cache stays outside the
# checkout (ccache's own default, or CCACHE_DIR when set) and sees paths
# relative to the checkout, so a clone at any path reuses it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"
export CCACHE_BASEDIR=$root
export QTWEBENGINE_DISABLE_SANDBOX=1
start=$SECONDS

phase() {
  echo "== $* ($((SECONDS - start)) s so far)"
}

# ctest with its output kept; on failure the sanitizer reports are printed
# again, condensed, last, where a cut log still shows them.
checked_ctest() { # log file, ctest args...
  local log=$1; shift
  if ! ctest "$@" 2>&1 | tee "$log"; then
    echo "== sanitizer reports, condensed:"
    grep -A16 -E "WARNING: ThreadSanitizer|ERROR: (Address|Leak)Sanitizer|runtime error:" "$log" | head -150 || true
    return 1
  fi
}

configure() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRA_BENCH=OFF "$@" >/dev/null
}

phase "build and test"
configure "$root/build"
cmake --build "$root/build" -j"$jobs"
cd "$root/build"
ctest --output-on-failure -j"$jobs" --timeout 600 -LE gui
# A web-engine test that fails once on a loaded machine gets one more run;
# a real fault fails both. The other tests get no second chance.
ctest --output-on-failure -j"$jobs" --timeout 600 -L gui --repeat until-pass:2

phase "AddressSanitizer + UndefinedBehaviorSanitizer (non-GUI), then fuzzing the dispatcher"
configure "$root/build-asan" -DOSTRA_GUI=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DOSTRA_SANITIZE=address,undefined -DOSTRA_FUZZ=ON
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  checked_ctest ctest.log --output-on-failure -j"$jobs" --timeout 600)
"$root/scripts/fuzz.sh" "$root/build-asan" 60

phase "ThreadSanitizer (connection, media engine)"
configure "$root/build-tsan" -DOSTRA_GUI=OFF -DOSTRA_SANITIZE=thread
cd "$root/build-tsan"
mapfile -t tsan_targets < <(ctest -N -L tsan | sed -n 's/^ *Test *#[0-9]*: *//p')
[ "${#tsan_targets[@]}" -gt 0 ] || { echo "no tsan tests found"; exit 1; }
cmake --build . -j"$jobs" --target "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  checked_ctest ctest.log --output-on-failure -j"$jobs" --timeout 600 -L tsan

phase "all tests passed"
