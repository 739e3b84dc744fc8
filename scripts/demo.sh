#!/usr/bin/env bash
# Installs what is missing, builds the renderer and renders a generated demo clip through Kelvo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target kelvo-render

demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"

# A plucked G major chord, strummed, normalised to 0 dBFS: loud enough for the clamp to work on.
sox -q -n -r 48000 -b 24 -c 2 "$demo_dir/demo-in.wav" \
    synth 6 pluck G2 pluck B2 pluck D3 pluck G3 pluck D4 pluck G4 \
    delay 0 .04 .08 .12 .16 .20 remix 1,3,5 2,4,6 fade 0 6 .2 gain -n -0.1

# The factory preset "Smash N Grab": a -10 dB ceiling, fast release and five colour stages.
"$build_dir/bin/kelvo-render" --preset "Factory/Smash N Grab" \
    --report "$demo_dir/demo-report.json" --plot "$demo_dir/demo-plot.png" \
    "$demo_dir/demo-in.wav" "$demo_dir/demo-out.wav"
echo "Rendered $demo_dir/demo-out.wav"
