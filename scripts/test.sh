#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (GUI
# tests under xvfb-run), then the non-GUI libraries and their tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer, the connection tests with
# ThreadSanitizer, and the dispatcher fuzz target when it exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$root/.ccache}
export QTWEBENGINE_DISABLE_SANDBOX=1

build() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== build and test"
build "$root/build"
# A web-engine test that fails once on a loaded machine gets one more run;
# a real fault fails both.
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:2)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (non-GUI)"
build "$root/build-asan" -DOSTRA_GUI=OFF -DOSTRA_BENCH=OFF -DOSTRA_SANITIZE=address,undefined
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== ThreadSanitizer (connection)"
build "$root/build-tsan" -DOSTRA_GUI=OFF -DOSTRA_BENCH=OFF -DOSTRA_SANITIZE=thread
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --output-on-failure -j"$jobs" --timeout 600 -L tsan)

if [ -d "$root/fuzz" ]; then
  echo "== fuzzing the dispatcher"
  build "$root/build-fuzz" -DOSTRA_GUI=OFF -DOSTRA_BENCH=OFF -DOSTRA_TESTS=OFF -DOSTRA_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DOSTRA_SANITIZE=address,undefined
  "$root/scripts/fuzz.sh" "$root/build-fuzz" 60
fi
echo "== all tests passed"
