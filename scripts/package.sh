#!/usr/bin/env bash
# Installs what is missing, builds the plug-ins, the app and the renderer, and assembles the Debian
# package build/kelvo_<version>_<arch>.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target kelvo-deb
ls "$build_dir"/kelvo_*.deb
