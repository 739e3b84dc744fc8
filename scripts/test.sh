#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under Xvfb), in three
# builds: the thread-stress test under the thread sanitizer; every test under the address and
# undefined-behaviour sanitizers with leak checking (clang, which also builds the fuzz targets and
# gives each a short run over its corpus); and the release build with every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}
tsan_dir=${KELVO_TSAN_BUILD_DIR:-"$root/build-tsan"}
asan_dir=${KELVO_ASAN_BUILD_DIR:-"$root/build-asan"}
sanitizer_excluded="^Realtime|^StandaloneApp"

bash "$root/scripts/install-deps.sh"

echo "== thread-sanitizer build: thread stress test"
KELVO_BUILD_DIR="$tsan_dir" KELVO_BUILD_TYPE=RelWithDebInfo \
    KELVO_CMAKE_ARGS="-DKELVO_TSAN=ON -DKELVO_BUILD_BENCH=OFF" \
    bash "$root/scripts/build.sh" --target kelvo-tests-stress
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan_dir/tests/kelvo-tests-stress"

echo "== address- and undefined-behaviour-sanitizer build (clang): every test, then the fuzz targets"
KELVO_BUILD_DIR="$asan_dir" KELVO_BUILD_TYPE=RelWithDebInfo \
    KELVO_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKELVO_FUZZ=ON -DKELVO_BUILD_BENCH=OFF" \
    bash "$root/scripts/build.sh"
# Left out here, each still runs in the release build: the allocation test replaces the global
# allocation functions and interposes pthread calls, which the address sanitizer does itself; the
# standalone app's test, whose app process exits with allocations the system's audio and X11
# libraries made after the framework loaded them at run time (no symbols to suppress them by).
(
    cd "$asan_dir"
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp" \
        xvfb-run -a ctest --output-on-failure --timeout 900 -E "$sanitizer_excluded"
)
bash "$root/tests/fuzz/run-fuzzers.sh" "$asan_dir"

echo "== release build: every test"
bash "$root/scripts/build.sh"
cd "$build_dir"
xvfb-run -a ctest --output-on-failure --timeout 900
