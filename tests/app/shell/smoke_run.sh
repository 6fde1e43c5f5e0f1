#!/usr/bin/env bash
# Smoke mode end to end: the built application imports the demonstration
# tracks from a folder, plays three seconds and quits, printing its lines.
# usage: smoke_run.sh <Quorvel> <make_demo_tracks>
set -euo pipefail
app="$1"
make_demo="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/music"
"$make_demo" "$work/music" >/dev/null
mkdir -p "$work/home"
# Only one instance runs at a time: another Quorvel would take this one's
# command line and this run would print nothing.
out="$(HOME="$work/home" timeout 120 "$app" --smoke "$work/music" 3 2>/dev/null | grep '^\[smoke\]' || true)"
printf '%s\n' "$out"

expect() {
  if ! grep -qE "$1" <<<"$out"; then
    echo "FAIL: no line matching: $1"
    exit 1
  fi
}
expect '^\[smoke\] importSeed=2 tracks=2$'
expect '^\[smoke\] track: Velvet Circuit \(Extended Club Mix\) bpm=126 key=6A measured=1$'
expect '^\[smoke\] track: Glass Harbour \(Sunrise Extended Mix\) bpm=125 key=6A measured=1$'
expect '^\[smoke\] playback started, rbEngineVersion=3$'
for t in 1 2 3; do
  expect "^\[smoke\] t=${t}s current=Velvet Circuit \(Extended Club Mix\) next=Glass Harbour \(Sunrise Extended Mix\) buffered=[0-9.]+s transitions=0 maxPullMs=[0-9.]+ underruns=0 finished=0$"
done
expect '^\[smoke\] done, quitting$'
if grep -q 't=4s' <<<"$out"; then
  echo "FAIL: ran past its three seconds"
  exit 1
fi
if [[ -e "$work/home/.config/Quorvel/library.json" ]]; then
  echo "FAIL: a smoke run wrote the user's library"
  exit 1
fi
echo "smoke run passed"
