#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

cd "$build_dir"
xvfb-run -a ctest --output-on-failure --timeout 900
