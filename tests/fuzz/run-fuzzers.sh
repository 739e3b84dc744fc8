#!/usr/bin/env bash
# Runs every fuzz target over its corpus with the shared dictionary.
#
#   run-fuzzers.sh BUILD_DIR                 the short run CI makes: a fixed number of runs each
#   run-fuzzers.sh BUILD_DIR 600 [TARGET]    a long run: that many seconds per target (or one)
#
# New inputs a run finds go to a temporary folder, not into the committed corpus (the long run
# prints where, to merge the useful ones by hand with -merge=1). Any crash, leak, sanitizer
# report or broken invariant fails the run; the input that caused it is kept and its path shown.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS [TARGET]]}
seconds=${2:-}
only=${3:-}

# name:runs in the short run; the runs are sized so all of them together take a few minutes
# on two busy cores (the render target makes a processor for every input it renders).
targets=(
    session:3000
    slot-blob:2000
    preset-file:3000
    manifest:3000
    value-text:40000
    audio-input:3000
)

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-fuzz-XXXXXX")
if [ -z "$seconds" ]; then
    trap 'rm -rf "$work"' EXIT
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$here/../sanitizers/ubsan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../sanitizers/lsan.supp}"

failed=()
for entry in "${targets[@]}"; do
    name=${entry%%:*}
    runs=${entry##*:}
    if [ -n "$only" ] && [ "$only" != "$name" ]; then
        continue
    fi
    binary="$build_dir/tests/fuzz/kelvo-fuzz-$name"
    found="$work/$name/found"
    artifacts="$work/$name/artifacts"
    mkdir -p "$found" "$artifacts"
    if [ -n "$seconds" ]; then
        # A finding does not end a long run: it is kept and the run goes on (one forked worker).
        limits=(-max_total_time="$seconds" -print_final_stats=1 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    else
        limits=(-runs="$runs" -seed=1 -max_total_time=120)
    fi
    echo "== fuzz $name ($([ -n "$seconds" ] && echo "$seconds s" || echo "$runs runs"))"
    start=$(date +%s)
    if "$binary" -dict="$here/kelvo.dict" -max_len=8192 -timeout=30 -rss_limit_mb=3072 \
        -artifact_prefix="$artifacts/" "${limits[@]}" "$found" "$here/corpus/$name" > "$work/$name/log" 2>&1; then
        echo "   $(grep -E '^(#[0-9]+|Done [0-9]+)' "$work/$name/log" | tail -1) ($(( $(date +%s) - start )) s)"
    else
        tail -40 "$work/$name/log"
        echo "   FAILED: input kept in $(ls -d "$artifacts"/* 2>/dev/null | head -1)"
        failed+=("$name")
        trap - EXIT
    fi
    if [ -n "$seconds" ]; then
        grep -E '^#[0-9]+: ' "$work/$name/log" | tail -1 | sed 's/^/   executions so far /'
        found_count=$(ls "$artifacts" | wc -l)
        if [ "$found_count" -gt 0 ]; then
            echo "   $found_count inputs kept in $artifacts"
            failed+=("$name")
        fi
    fi
done

if [ -n "$seconds" ]; then
    echo "new inputs and logs: $work"
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets failed: ${failed[*]} (logs and inputs in $work)"
    exit 1
fi
