#!/usr/bin/env bash
# Installs what is needed and builds the release configuration. Once the
# host service and the client are assembled this also starts them; until
# then it builds every library, program and benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install_deps.sh

build_dir=${ORVEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEL_BUILD_TESTS=OFF \
  -DORVEL_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$(nproc)"

echo "Build finished in $build_dir. The host service and the client program are not assembled yet"
echo "(see README, What you can use today); the host programs are in $build_dir/host."
