#!/usr/bin/env bash
# Configures and builds Kelvo into ./build (or $KELVO_BUILD_DIR). Extra arguments go to the build,
# e.g. "--target kelvo-render".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-"$root"}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KELVO_BUILD_TYPE:-Release} ${KELVO_CMAKE_ARGS:-} > /dev/null
# JUCE's LV2 step loads the plug-in during the build, which sets up its preset folder: keep that
# inside the build folder rather than in the builder's own configuration folder. JUCE 7 finds that
# folder as ~/.config under HOME and does not read XDG_CONFIG_HOME, so HOME moves for the build;
# ccache keeps the builder's own cache and settings.
if command -v ccache > /dev/null && [ -z "${CCACHE_DIR:-}" ]; then
    for config in "$HOME/.ccache/ccache.conf" "${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf"; do
        if [ -z "${CCACHE_CONFIGPATH:-}" ] && [ -f "$config" ]; then
            export CCACHE_CONFIGPATH="$config"
        fi
    done
    CCACHE_DIR=$(ccache --get-config cache_dir)
    export CCACHE_DIR
fi
mkdir -p "$build_dir/build-home"
HOME="$build_dir/build-home" XDG_CONFIG_HOME="$build_dir/build-home/.config" cmake --build "$build_dir" "$@"
