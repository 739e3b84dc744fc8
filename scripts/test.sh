#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under Xvfb). The
# thread-stress test also runs in a separate thread-sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}
tsan_dir=${KELVO_TSAN_BUILD_DIR:-"$root/build-tsan"}

bash "$root/scripts/install-deps.sh"

echo "== thread-sanitizer build: thread stress test"
KELVO_BUILD_DIR="$tsan_dir" KELVO_BUILD_TYPE=RelWithDebInfo \
    KELVO_CMAKE_ARGS="-DKELVO_TSAN=ON -DKELVO_BUILD_BENCH=OFF" \
    bash "$root/scripts/build.sh" --target kelvo-tests-stress
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan_dir/tests/kelvo-tests-stress"

echo "== release build: every test"
bash "$root/scripts/build.sh"
cd "$build_dir"
xvfb-run -a ctest --output-on-failure --timeout 900
