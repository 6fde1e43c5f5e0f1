#!/usr/bin/env bash
# Smoke mode refuses what it cannot do, says so and exits with a non-zero
# code: no seed files in the folder, seconds that are not a positive whole
# number, a switch without its arguments. A second start while one instance
# runs says so on standard error and leaves the first one alone.
# usage: smoke_refusals.sh <Quorvel> <make_demo_tracks>
set -euo pipefail
app="$1"
make_demo="$2"
work="$(mktemp -d)"
first=""
trap 'if [[ -n "$first" ]]; then kill "$first" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
source "$(dirname "$0")/smoke_common.sh"

mkdir -p "$work/music" "$work/empty" "$work/home"
"$make_demo" "$work/music" >/dev/null
export HOME="$work/home"

# refused <expected [smoke] line, as a pattern> <arguments...>
refused() {
  local expected="$1"
  shift
  run_app "$work/out" "$work/err" "$@"
  [[ $status -ne 0 && $status -ne 124 ]] || fail "$* ended with $status instead of refusing"
  grep -qE "^\[smoke\] $expected" "$work/out" || fail "$*: no line matching [smoke] $expected: $(cat "$work/out")"
  if grep -q 'playback started' "$work/out"; then fail "$*: claims playback started"; fi
  echo "refused as it should: $*"
}
refused "imported nothing from $work/empty: " --smoke "$work/empty" 3
for seconds in abc 0 -4 2.5 3s 99999999999; do
  refused "the seconds must be a positive whole number, not \"$seconds\"$" --smoke "$work/music" "$seconds"
done
refused 'usage: --smoke <folder> <seconds>$' --smoke "$work/music"

# The first instance holds the lock from its start to its end; the second
# start comes while the first one plays.
for _ in $(seq 1 90); do
  timeout 120 "$app" --smoke "$work/music" 6 >"$work/first.out" 2>"$work/first.err" &
  first=$!
  until grep -q 'playback started' "$work/first.out" || ! kill -0 "$first" 2>/dev/null; do sleep 0.2; done
  grep -q 'playback started' "$work/first.out" && break
  wait "$first" || true
  first=""
  grep -q 'Quorvel is already running' "$work/first.err" || fail "the first instance did not start: $(cat "$work/first.out")"
  sleep 2
done
[[ -n "$first" ]] || fail "another Quorvel kept running for three minutes"

second=0
timeout 60 "$app" --smoke "$work/music" 3 >"$work/second.out" 2>"$work/second.err" || second=$?
[[ $second -ne 0 && $second -ne 124 ]] || fail "the second start ended with $second"
grep -qx 'Quorvel is already running' "$work/second.err" || fail "the second start said: $(cat "$work/second.err")"
if grep -q '^\[smoke\]' "$work/second.out"; then fail "the second start ran a smoke run of its own"; fi
echo "a second start says that Quorvel is already running"

status=0
wait "$first" || status=$?
first=""
[[ $status -eq 0 ]] || fail "the first instance ended with $status"
grep -q '^\[smoke\] done, quitting$' "$work/first.out" || fail "the first instance did not finish its run"
echo "smoke refusals passed"
