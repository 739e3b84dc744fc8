#!/usr/bin/env bash
# Kelvo's cost next to two LV2 peak limiters from Debian, in one command:
#   - time per stereo frame in one LV2 host (lv2bench), the plug-ins interleaved round by round,
#     at 512, 64 and 16-frame blocks; the table shows the median of the rounds;
#   - the spread of those rounds (fastest and slowest) beside the medians;
#   - instructions per stereo frame inside processBlock, counted by callgrind (exact, repeatable):
#     defaults, -6 dB ceiling, every stage on in Vintage with both input filters and a -6 dB
#     ceiling, a quiet passage (input at -24 dB) and digital silence, at 512, 64 and 16-frame
#     blocks (the peers: their whole run());
#   - the peak heap of "lv2bench --seconds 1" (valgrind's massif, heap plus allocator overhead).
# Installs the peers and the tools it needs from Debian when missing and builds Kelvo's LV2 and the
# renderer (scripts/build.sh) and the LV2 host into the build folder.
#
# usage: bash scripts/bench-compare.sh [--rounds N] [--seconds S] [--no-build] [--no-timing] [--no-counts]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}
lv2bench_source=${LV2BENCH_SOURCE:-"$root/../shared/tools/lv2bench/lv2bench.c"}

rounds=5
seconds=10
build=1
timing=1
counts=1
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --no-build) build=0; shift ;;
        --no-timing) timing=0; shift ;;
        --no-counts) counts=0; shift ;;
        -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

kelvo_uri="https://tavlab.example/plugins/kelvo"
x42_uri="http://gareus.org/oss/lv2/dpl#stereo"
lsp_uri="http://lsp-plug.in/plugins/lv2/limiter_stereo"

# --- what it needs -----------------------------------------------------------------------------
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
command -v valgrind > /dev/null || missing+=(valgrind)
command -v lv2ls > /dev/null || missing+=(lilv-utils)
pkg-config --exists lilv-0 2> /dev/null || missing+=(liblilv-dev lv2-dev)
installed=$(LV2_PATH=/usr/lib/lv2 lv2ls 2> /dev/null || true)
grep -qxF "$x42_uri" <<< "$installed" || missing+=(x42-plugins)
grep -qxF "$lsp_uri" <<< "$installed" || missing+=(lsp-plugins-lv2)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" > /dev/null
fi

if [ "$build" -eq 1 ]; then
    bash "$root/scripts/build.sh" --target Kelvo_LV2 kelvo-render > /dev/null
fi
tools_dir="$build_dir/bench-compare"
# Kelvo makes its preset folders under HOME when it starts: every run here gets a private one.
bench_home="$tools_dir/home"
mkdir -p "$bench_home"
mkdir -p "$tools_dir"
lv2bench="$tools_dir/lv2bench"
if [ ! -x "$lv2bench" ] || [ "$lv2bench_source" -nt "$lv2bench" ]; then
    # shellcheck disable=SC2046
    cc -O2 -std=c11 $(pkg-config --cflags lilv-0) -o "$lv2bench" "$lv2bench_source" $(pkg-config --libs lilv-0) -lm
fi
export LV2_PATH="$build_dir/Kelvo_artefacts/Release/LV2:/usr/lib/lv2"
render="$build_dir/bin/kelvo-render"

# Every stage on in Vintage, both input filters, -6 dB ceiling.
all_on="--param warm=1 --param clara=1 --param trafo=1 --param tube=1 --param grit=1 --param fx=1 --param mode=1"
all_on="$all_on --param inputHpf=40 --param inputLpf=16000 --param clampCeilDb=-6"

# The configurations compared: a name, then the lv2bench arguments.
names=("Kelvo default" "Kelvo -6 dB ceiling" "x42 dpl -6 dB" "LSP limiter -6 dB" "Kelvo all stages")
args=("$kelvo_uri"
      "--param clampCeilDb=-6 $kelvo_uri"
      "--set threshold=-6 $x42_uri"
      "--set th=0.501187 $lsp_uri"
      "$all_on $kelvo_uri")

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# --- time per frame, interleaved ---------------------------------------------------------------
if [ "$timing" -eq 1 ]; then
    samples="$tools_dir/timing.txt"
    : > "$samples"
    blocks=(512 64 16)
    for block in "${blocks[@]}"; do
        for ((round = 1; round <= rounds; ++round)); do
            for i in "${!names[@]}"; do
                # shellcheck disable=SC2086
                ns=$(HOME="$bench_home" "$lv2bench" --seconds "$seconds" --block "$block" ${args[$i]} | awk '/^ns\/frame/ { print $5 }')
                echo "$block $i $ns" >> "$samples"
            done
        done
    done

    echo
    echo "ns per stereo frame in lv2bench, median of $rounds interleaved rounds of $seconds s (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    printf '%-22s' "plug-in"
    for block in "${blocks[@]}"; do printf '%16s' "block $block"; done
    echo
    declare -A reference
    for block in "${blocks[@]}"; do
        reference[$block]=$(awk -v b="$block" '$1 == b && $2 == 2 { print $3 }' "$samples" | median)
    done
    for i in "${!names[@]}"; do
        printf '%-22s' "${names[$i]}"
        for block in "${blocks[@]}"; do
            m=$(awk -v b="$block" -v c="$i" '$1 == b && $2 == c { print $3 }' "$samples" | median)
            printf '%16s' "$(awk -v m="$m" -v r="${reference[$block]}" 'BEGIN { printf "%.1f (%.2fx)", m, m / r }')"
        done
        echo
    done
    echo "(in brackets: relative to x42 dpl in the same rounds; all stages: Vintage, both input filters, -6 dB)"

    echo
    echo "spread of the rounds: fastest .. slowest ns per stereo frame"
    printf '%-22s' "plug-in"
    for block in "${blocks[@]}"; do printf '%16s' "block $block"; done
    echo
    for i in "${!names[@]}"; do
        printf '%-22s' "${names[$i]}"
        for block in "${blocks[@]}"; do
            printf '%16s' "$(awk -v b="$block" -v c="$i" '$1 == b && $2 == c { if (n == 0 || $3 < lo) lo = $3; if (n == 0 || $3 > hi) hi = $3; ++n } END { printf "%.1f .. %.1f", lo, hi }' "$samples")"
        done
        echo
    done
fi

# --- instructions per frame and peak heap ------------------------------------------------------
if [ "$counts" -eq 1 ]; then
    count_frames=$((seconds * 48000))
    process_block='KelvoAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)'

    # Instructions per frame of one lv2bench run: "inside whole" for processBlock (inclusive, only
    # within the timed run() calls, so the untimed warm-up of --param is left out) and the whole run().
    count_lv2() {
        local out="$tools_dir/callgrind.out"
        HOME="$bench_home" valgrind --tool=callgrind --collect-atstart=no --toggle-collect=lv2bench_process "--callgrind-out-file=$out" \
            "$lv2bench" --seconds "$seconds" "$@" > /dev/null 2>&1
        local whole inside
        whole=$(awk '/^summary:/ { print $2 }' "$out")
        inside=$(callgrind_annotate --inclusive=yes "$out" 2> /dev/null | awk '/KelvoAudioProcessor::processBlock\(juce::AudioBuffer<float>/ { gsub(",", "", $1); print $1; exit }')
        awk -v n="$count_frames" -v w="$whole" -v i="${inside:-}" 'BEGIN { printf "%s / %.1f", i == "" ? "-" : sprintf("%.1f", i / n), w / n }'
    }

    # Silence goes through the renderer: lv2bench always plays its music-like signal.
    silence="$tools_dir/silence-${seconds}s.wav"
    if [ ! -f "$silence" ]; then
        python3 - "$silence" "$count_frames" << 'EOF'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(48000)
    w.writeframes(bytes(4 * int(sys.argv[2])))
EOF
    fi
    silence_count=$(HOME="$bench_home" valgrind --tool=callgrind --collect-atstart=no "--toggle-collect=$process_block" \
        --callgrind-out-file=/dev/null "$render" --quiet "$silence" "$tools_dir/silence-out.wav" 2>&1 \
        | awk -v n="$count_frames" '/Collected/ { printf "%.1f", $4 / n }')

    echo
    echo "instructions per stereo frame (callgrind, $seconds s): processBlock and the whole run()"
    count_blocks=(512 64 16)
    printf '%-48s' "case"
    for block in "${count_blocks[@]}"; do printf '%24s' "block $block"; done
    echo
    # One row: a name, then the lv2bench arguments, counted at every block size.
    count_row() {
        local name=$1
        shift
        printf '%-48s' "$name"
        for block in "${count_blocks[@]}"; do printf '%24s' "$(count_lv2 --block "$block" "$@")"; done
        echo
    }
    # shellcheck disable=SC2086
    {
        count_row "Kelvo default" $kelvo_uri
        count_row "Kelvo -6 dB ceiling" --param clampCeilDb=-6 $kelvo_uri
        count_row "Kelvo all stages, Vintage, HPF+LPF, -6 dB" $all_on $kelvo_uri
        count_row "Kelvo default, quiet (input -24 dB)" --param inGainDb=-24 $kelvo_uri
        printf '%-48s%24s\n' "Kelvo default, digital silence (kelvo-render)" "$silence_count (block 512)"
        count_row "x42 dpl -6 dB" --set threshold=-6 $x42_uri
        count_row "LSP limiter -6 dB" --set th=0.501187 $lsp_uri
    }

    # Peak heap: the largest heap plus allocator overhead over massif's snapshots.
    peak_heap() {
        local out="$tools_dir/massif.out"
        HOME="$bench_home" valgrind --tool=massif "--massif-out-file=$out" "$lv2bench" --seconds 1 "$@" > /dev/null 2>&1
        awk -F= '/^mem_heap_B/ { heap = $2 } /^mem_heap_extra_B/ { if (heap + $2 > peak) peak = heap + $2 } END { printf "%.2f MB", peak / 1e6 }' "$out"
    }
    echo
    echo "peak heap of lv2bench --seconds 1 (massif)"
    printf '%-22s%12s\n' "Kelvo" "$(peak_heap "$kelvo_uri")"
    printf '%-22s%12s\n' "x42 dpl" "$(peak_heap --set threshold=-6 "$x42_uri")"
    printf '%-22s%12s\n' "LSP limiter" "$(peak_heap --set th=0.501187 "$lsp_uri")"
fi
