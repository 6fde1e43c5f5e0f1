#!/usr/bin/env bash
# Smoke mode end to end: the built application imports the demonstration
# tracks from a folder whose name has a space, plays three seconds, quits,
# printing its lines. It plays from memory: the user's library file is left
# byte for byte as it was, by the seed run and by the library run alike.
# usage: smoke_run.sh <Quorvel> <make_demo_tracks>
set -euo pipefail
app="$1"
make_demo="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/smoke_common.sh"

music="$work/my music"
mkdir -p "$music" "$work/home"
"$make_demo" "$music" >/dev/null
export HOME="$work/home"

# A user's library: the demonstration records with their files' full paths.
library="$HOME/.config/Quorvel/library.json"
mkdir -p "$(dirname "$library")"
jq --arg music "$music" 'map(.path = $music + "/" + .path)' \
  "$(dirname "$0")/../../../resources/seed_features.json" >"$library"
cp "$library" "$work/library.before"
unchanged_library() {
  cmp -s "$library" "$work/library.before" || fail "the $1 changed the library file"
}

run_app "$work/out" "$work/err" --smoke "$music" 3
out="$(grep '^\[smoke\]' "$work/out" || true)"
printf '%s\n' "$out"
[[ $status -eq 0 ]] || fail "exit code $status"

expect() {
  grep -qE "$1" <<<"$out" || fail "no line matching: $1"
}
expect '^\[smoke\] importSeed=2 tracks=2$'
expect '^\[smoke\] track: Velvet Circuit \(Extended Club Mix\) bpm=126 key=6A measured=1$'
expect '^\[smoke\] track: Glass Harbour \(Sunrise Extended Mix\) bpm=125 key=6A measured=1$'
expect '^\[smoke\] playback started, rbEngineVersion=3$'
for t in 1 2 3; do
  expect "^\[smoke\] t=${t}s current=Velvet Circuit \(Extended Club Mix\) next=Glass Harbour \(Sunrise Extended Mix\) buffered=[0-9.]+s transitions=0 maxPullMs=[0-9.]+ underruns=0 finished=0 missingAudio=0$"
done
expect '^\[smoke\] done, quitting$'
if grep -q 't=4s' <<<"$out"; then
  fail "ran past its three seconds"
fi

unchanged_library "seed smoke run"

run_app "$work/out" "$work/err" --smoke-library 2
grep -q '^\[smoke\] library tracks=2$' "$work/out" || fail "the library run did not read the library: $(cat "$work/out")"
grep -q '^\[smoke\] playback started' "$work/out" || fail "the library run did not play: $(cat "$work/out")"
[[ $status -eq 0 ]] || fail "library run: exit code $status"
unchanged_library "library smoke run"
echo "smoke run passed"
