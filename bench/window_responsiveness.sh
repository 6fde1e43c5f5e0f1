#!/usr/bin/env bash
# The window while files decode: 20 three-minute MP3 files are dropped onto
# the queue of a fresh window and played; prints the longest time the window
# went without a repaint, with the display and audio device of the test
# environment when none is set, and what drawing the decks costs per frame
# while they play. SEED=1 plays the seed's two analysed demonstration tracks
# instead (made by make_demo_tracks beside the program's build), so the decks
# draw their grids and coloured waveforms; `files` is ignored then.
# usage: [SEED=1] bench/window_responsiveness.sh <window_responsiveness> [files] [seconds]
set -euo pipefail
program="$(realpath "$1")"
files="${2:-20}"
seconds="${3:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/drop"
mode=()
if [[ "${SEED:-0}" == 1 ]]; then
  # Where the seed button looks for them.
  mkdir -p "$work/home/Music"
  "$(dirname "$program")/../tools/make_demo_tracks" "$work/home/Music" >/dev/null
  mode=(--seed)
else
  for i in $(seq 1 "$files"); do
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((100 + 20 * i)):duration=180" -ac 2 -ar 44100 \
      -b:a 192k "$work/drop/track $i.mp3"
  done
fi
export HOME="$work/home"
if [[ -n "${DISPLAY:-}" ]]; then
  "$program" "$work/drop" "$seconds" "${mode[@]}"
else
  "$root/scripts/with-test-env" "$program" "$work/drop" "$seconds" "${mode[@]}" 2> >(grep -v -E 'BadAtom|[Jj]ack' >&2)
fi
