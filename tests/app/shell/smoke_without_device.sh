#!/usr/bin/env bash
# Smoke mode with no audio device at all: the mix must go on in silence,
# paced like a device, through a transition and without stalling.
# The seed's two files are stand-ins of 30 and 60 s, so the first track's
# mix-out beat lies past its end and the transition comes at its last beats.
# usage: smoke_without_device.sh <Quorvel> [seconds]
set -euo pipefail
app="$1"
seconds="${2:-45}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/smoke_common.sh"

seed="$(dirname "$0")/../../../resources/seed_features.json"
mapfile -t names < <(grep -o '"path": *"[^"]*"' "$seed" | sed 's/.*"\([^"]*\)"$/\1/')
mkdir -p "$work/music" "$work/home"
sox -n -r 44100 -c 2 "$work/music/${names[0]}" synth 30 sine 220 vol 0.3
sox -n -r 44100 -c 2 "$work/music/${names[1]}" synth 60 sine 330 vol 0.3

# No JACK server by that name and no ALSA configuration: no device opens.
export HOME="$work/home" JACK_DEFAULT_SERVER=quorvel-none
run_app "$work/out" "$work/err" --smoke "$work/music" "$seconds"
out="$(grep '^\[smoke\]' "$work/out" || true)"
printf '%s\n' "$out" | tail -n 5
[[ $status -eq 0 ]] || fail "exit code $status"
grep -q "^\[smoke\] t=${seconds}s " <<<"$out" || fail "did not run its ${seconds} seconds"
grep -q '^\[smoke\] done, quitting$' <<<"$out" || fail "did not quit"
grep -qE '^\[smoke\] t=[0-9]+s current=Glass Harbour .* transitions=1 ' <<<"$out" ||
  fail "the transition into the second track was never heard"
# A stalled mix stops draining: the buffered time would sit at the full 8 s
# with the current track frozen.
last="$(grep "^\[smoke\] t=${seconds}s " <<<"$out")"
grep -q 'current=Glass Harbour' <<<"$last" || fail "the mix stalled before the second track: $last"
echo "silent smoke run passed"
