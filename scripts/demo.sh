#!/usr/bin/env bash
# Installs what is missing, builds the renderer and renders a generated demo clip through Kelvo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target kelvo-render

demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"

bash "$root/scripts/make-demo-clip.sh" "$demo_dir/demo-in.wav"

# The factory preset "Smash N Grab": a -10 dB ceiling, fast release and five colour stages.
"$build_dir/bin/kelvo-render" --preset "Factory/Smash N Grab" \
    --report "$demo_dir/demo-report.json" --plot "$demo_dir/demo-plot.png" \
    "$demo_dir/demo-in.wav" "$demo_dir/demo-out.wav"
echo "Rendered $demo_dir/demo-out.wav"
