#!/usr/bin/env bash
# Runs the whole test suite several times while every core is kept busy by a CPU hog, to show
# that no test depends on timing. Not part of the normal build or CI; run it by hand after
# ./tools/run_tests.sh has built the test configuration.
#
#   tools/stress_tests.sh [runs] [hogs]     (defaults: 3 runs, one hog per core)
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
hogs=${2:-$(nproc)}
build_dir=${ORVEL_TEST_BUILD_DIR:-build-test}

if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
  echo "No test build in $build_dir: run ./tools/run_tests.sh first." >&2
  exit 2
fi

hog_pids=()
xvfb_pid=""
stop_all() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap stop_all EXIT

for _ in $(seq 1 "$hogs"); do
  ( while :; do :; done ) &
  hog_pids+=($!)
done

if [ -z "${DISPLAY:-}" ]; then
  source tools/xvfb.sh
  export DISPLAY=":$(orvel_free_display 96)"
  orvel_start_xvfb "$DISPLAY" 1280x800x24 /tmp/orvel-stress-xvfb.log || exit 2
  xvfb_pid=$ORVEL_XVFB_PID
fi

export QT_QPA_PLATFORM=offscreen
# Programs the tests start on an X server need no OpenGL: Mesa's GLX driver keeps an allocation
# to the end of the process that LeakSanitizer reports from an already unloaded module.
export QT_XCB_GL_INTEGRATION=none
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for run in $(seq 1 "$runs"); do
  start=$(date +%s)
  if ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" >"/tmp/orvel-stress-run$run.log" 2>&1; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  echo "run $run: $result in $(( $(date +%s) - start )) s, load $(cut -d' ' -f1-3 /proc/loadavg) (log: /tmp/orvel-stress-run$run.log)"
done
exit $failed
