#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under Xvfb). The
# thread-stress test also runs in a separate thread-sanitizer build, and the editor's close-while-
# open tests in an address- and undefined-behaviour-sanitizer build with leak checking.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}
tsan_dir=${KELVO_TSAN_BUILD_DIR:-"$root/build-tsan"}
asan_dir=${KELVO_ASAN_BUILD_DIR:-"$root/build-asan"}

bash "$root/scripts/install-deps.sh"

echo "== thread-sanitizer build: thread stress test"
KELVO_BUILD_DIR="$tsan_dir" KELVO_BUILD_TYPE=RelWithDebInfo \
    KELVO_CMAKE_ARGS="-DKELVO_TSAN=ON -DKELVO_BUILD_BENCH=OFF" \
    bash "$root/scripts/build.sh" --target kelvo-tests-stress
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan_dir/tests/kelvo-tests-stress"

echo "== address-sanitizer build: the editor opened and closed in every state"
KELVO_BUILD_DIR="$asan_dir" KELVO_BUILD_TYPE=RelWithDebInfo \
    KELVO_CMAKE_ARGS="-DKELVO_SANITIZE=ON -DKELVO_BUILD_BENCH=OFF" \
    bash "$root/scripts/build.sh" --target kelvo-tests-editor
ASAN_OPTIONS="detect_leaks=1 halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    xvfb-run -a "$asan_dir/tests/kelvo-tests-editor"

echo "== release build: every test"
bash "$root/scripts/build.sh"
cd "$build_dir"
xvfb-run -a ctest --output-on-failure --timeout 900
