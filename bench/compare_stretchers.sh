#!/bin/sh
# Seconds of audio stretched per CPU second at tempo 1.04 on one 60 s stereo
# excerpt: the engine's two stretchers, the rubberband tool with its faster
# (R2) and finer (R3) engines, and sox's tempo effect.
#
# usage: bench/compare_stretchers.sh [audio file]
#   Without a file a synthetic excerpt (tones and noise hits) is made with sox.
#   The file may be in any format sox reads; it is cut to 60 s, 44.1 kHz stereo.
#   BUILD_DIR names the build folder holding tools/kelvo_stretch (default: build);
#   RUNS how often each command runs, the fastest counting (default: 3).
# Needs: sox, rubberband (rubberband-cli), /usr/bin/time.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
stretch_tool=${BUILD_DIR:-$root/build}/tools/kelvo_stretch
for needed in "$stretch_tool" /usr/bin/time; do
    [ -x "$needed" ] || { echo "missing $needed" >&2; exit 1; }
done
for needed in sox soxi rubberband; do
    command -v "$needed" >/dev/null || { echo "missing $needed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
excerpt=$work/excerpt.wav

if [ $# -ge 1 ]; then
    sox "$1" -r 44100 -c 2 -b 16 "$excerpt" trim 0 60
else
    sox -n -r 44100 -c 2 -b 16 "$work/tones.wav" synth 60 sine 55 sine 82.5 sine 220 sine 330 remix 1,3 2,4
    sox -n -r 44100 -c 2 -b 16 "$work/hits.wav" synth 0.25 whitenoise fade q 0.002 0.25 0.22 vol 0.4 repeat 239
    sox -m "$work/tones.wav" "$work/hits.wav" "$excerpt"
fi
audio_seconds=$(soxi -D "$excerpt")

# Prints the least user + system CPU seconds of one command over RUNS runs:
# other work on the machine only ever adds time.
cpu_seconds() {
    : >"$work/times"
    run=0
    while [ "$run" -lt "${RUNS:-3}" ]; do
        /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        cat "$work/time" >>"$work/times"
        run=$((run + 1))
    done
    awk 'NR == 1 || $1 + $2 < best { best = $1 + $2 } END { print best }' "$work/times"
}

row() {
    label=$1
    shift
    cpu=$(cpu_seconds "$@")
    awk -v label="$label" -v cpu="$cpu" -v audio="$audio_seconds" \
        'BEGIN { printf "%-34s %8.2f %12.1f\n", label, cpu, (cpu > 0 ? audio / cpu : 0) }'
}

printf '%.1f s of stereo audio at 44.1 kHz, tempo 1.04\n\n' "$audio_seconds"
printf '%-34s %8s %12s\n' "stretcher" "CPU s" "audio s/CPU s"
row "kelvo phase vocoder" "$stretch_tool" pv 1.04 "$excerpt" "$work/out.wav"
row "kelvo Rubber Band adapter (R3)" "$stretch_tool" rb 1.04 "$excerpt" "$work/out.wav"
row "rubberband -T1.04 (R2)" rubberband -T1.04 "$excerpt" "$work/out.wav"
row "rubberband --fine -T1.04 (R3)" rubberband --fine -T1.04 "$excerpt" "$work/out.wav"
row "sox tempo 1.04" sox "$excerpt" "$work/out.wav" tempo 1.04
