#!/usr/bin/env bash
# Configures and builds Kelvo into ./build (or $KELVO_BUILD_DIR). Extra arguments go to the build,
# e.g. "--target kelvo-render".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-"$root"}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KELVO_BUILD_TYPE:-Release} ${KELVO_CMAKE_ARGS:-} > /dev/null
# JUCE's LV2 step loads the plug-in during the build, which sets up its preset folder: keep that
# inside the build folder rather than in the builder's own configuration folder.
XDG_CONFIG_HOME="$build_dir/build-home/.config" cmake --build "$build_dir" "$@"
