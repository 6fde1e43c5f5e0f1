#!/usr/bin/env bash
# The window while files decode: 20 three-minute MP3 files are dropped onto
# the queue of a fresh window and played; prints the longest time the window
# went without a repaint, with the display and audio device of the test
# environment when none is set.
# usage: bench/window_responsiveness.sh <window_responsiveness> [files] [seconds]
set -euo pipefail
program="$(realpath "$1")"
files="${2:-20}"
seconds="${3:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/drop"
for i in $(seq 1 "$files"); do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((100 + 20 * i)):duration=180" -ac 2 -ar 44100 \
    -b:a 192k "$work/drop/track $i.mp3"
done
export HOME="$work/home"
if [[ -n "${DISPLAY:-}" ]]; then
  "$program" "$work/drop" "$seconds"
else
  "$root/scripts/with-test-env" "$program" "$work/drop" "$seconds" 2> >(grep -v -E 'BadAtom|[Jj]ack' >&2)
fi
