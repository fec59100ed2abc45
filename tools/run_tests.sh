#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (ASan + UBSan) and
# runs every test. Starts an X server for the tests when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install_deps.sh

# Paths relative to the checkout, so that a clone in another folder finds the compiler cache warm.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

build_dir=${ORVEL_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)

# -g1: line tables are all the sanitizers' reports need, and they compile a fifth faster than -g.
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
  -DORVEL_SANITIZE=ON \
  -DORVEL_BUILD_TESTS=ON \
  -DORVEL_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$jobs"

# An optimised build with the tests on must compile too (its bounds warnings are errors as well):
# every test source is compiled with the Release configuration's own command. The headers the build
# generates (protocol, forms, moc) are the same in both configurations, so they come from the test
# build above instead of building the Release libraries that would generate them again.
release_dir=${ORVEL_RELEASE_CHECK_DIR:-build-release-check}
cmake -S . -B "$release_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DORVEL_BUILD_TESTS=ON \
  -DORVEL_BUILD_BENCHMARKS=ON >/dev/null
abs_build=$(cd "$build_dir" && pwd)
abs_release=$(cd "$release_dir" && pwd)
test_objects=$(ninja -C "$release_dir" -t targets all \
  | sed -n 's/^\([^:]*\(_unittest\|_test_util\|_test_program\)[^:]*\.cc\.o\):.*/\1/p')
commands=$(ninja -C "$release_dir" -t commands -s $test_objects \
  | sed -e "s|$abs_release|$abs_build|g" \
        -e "s| -MF \([^ ]*\) -o \([^ ]*\) | -MF $abs_release/\1 -o $abs_release/\2 |")
sed -n 's/.* -o \([^ ]*\) .*/\1/p' <<<"$commands" | xargs -d '\n' dirname | sort -u \
  | xargs -d '\n' mkdir -p
echo "Compiling $(wc -l <<<"$commands") test sources in the Release configuration"
(cd "$build_dir" && xargs -d '\n' -P "$jobs" -n 1 bash -c 'eval "$1"' _ <<<"$commands")

xvfb_pid=""
autogroup=/proc/sys/kernel/sched_autogroup_enabled
autogroup_before=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$autogroup_before" ]; then
    { echo "$autogroup_before" >"$autogroup"; } 2>/dev/null || true
  fi
}
trap cleanup EXIT

# With per-session autogroups on, Linux 6.18 under load has left a woken process of a session of
# its own, such as the desktop agent a test starts, runnable but without a processor for a minute,
# until the load around it changed; without them the same test never waited over 2 s in 100 runs.
# The run turns them off where it may and puts the setting back at its end.
if [ -w "$autogroup" ]; then
  previous=$(cat "$autogroup")
  if [ "$previous" != 0 ] && { echo 0 >"$autogroup"; } 2>/dev/null; then
    autogroup_before=$previous
  fi
fi

if [ -z "${DISPLAY:-}" ]; then
  source tools/xvfb.sh
  export DISPLAY=":$(orvel_free_display 97)"
  orvel_start_xvfb "$DISPLAY" 1280x800x24 /tmp/orvel-xvfb.log
  xvfb_pid=$ORVEL_XVFB_PID
fi

export QT_QPA_PLATFORM=offscreen
# Programs the tests start on an X server need no OpenGL: Mesa's GLX driver keeps an allocation
# to the end of the process that LeakSanitizer reports from an already unloaded module.
export QT_XCB_GL_INTEGRATION=none
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
