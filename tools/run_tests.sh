#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (ASan + UBSan) and
# runs every test. Starts an X server for the tests when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install_deps.sh

build_dir=${ORVEL_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DORVEL_SANITIZE=ON \
  -DORVEL_BUILD_TESTS=ON \
  -DORVEL_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$jobs"

# An optimised build with the tests on must compile too (its bounds warnings are errors as well):
# every test source is compiled in the Release configuration; the libraries stay unbuilt.
release_dir=${ORVEL_RELEASE_CHECK_DIR:-build-release-check}
cmake -S . -B "$release_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DORVEL_BUILD_TESTS=ON \
  -DORVEL_BUILD_BENCHMARKS=ON >/dev/null
ninja -C "$release_dir" -t targets all | sed -n 's/^\([^:]*\(_unittest\|_test_util\|_test_program\)[^:]*\.cc\.o\):.*/\1/p' \
  | xargs ninja -C "$release_dir" -j "$jobs"

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  source tools/xvfb.sh
  export DISPLAY=":$(orvel_free_display 97)"
  orvel_start_xvfb "$DISPLAY" 1280x800x24 /tmp/orvel-xvfb.log
  xvfb_pid=$ORVEL_XVFB_PID
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
