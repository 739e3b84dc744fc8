#!/usr/bin/env bash
# Writes the demo clip: a plucked G major chord, strummed, normalised to 0 dBFS, loud enough for
# the clamp to work on (6 s, 48 kHz, 24-bit stereo WAV). Used by demo.sh and the renderer's tests.
#   make-demo-clip.sh OUT.wav
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT.wav" >&2; exit 2; }
sox -q -n -r 48000 -b 24 -c 2 "$1" \
    synth 6 pluck G2 pluck B2 pluck D3 pluck G3 pluck D4 pluck G4 \
    delay 0 .04 .08 .12 .16 .20 remix 1,3,5 2,4,6 fade 0 6 .2 gain -n -0.1
