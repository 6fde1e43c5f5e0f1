#!/usr/bin/env bash
# The real application driven as a user would, with the mouse and the keys
# (xdotool) on the test display, playing into a JACK server of its own: add
# the two demonstration tracks through the file dialog, play with the space
# bar, see the decks and the status line follow, press M and hear the next
# track come in, switch auto-DJ on, quit with Ctrl+Q, start again and find
# the queue and the settings as they were.
# usage: window_e2e.sh <Quorvel> <make_demo_tracks> <heard_tracks>
set -euo pipefail
app="$1"
make_demo="$2"
heard="$3"
source "$(dirname "$0")/smoke_common.sh"
source "$(dirname "$0")/window_driving.sh"

music="$HOME/Music"
mkdir -p "$music"
"$make_demo" "$music" >/dev/null
track_a="$music/quorvel_demo_a_velvet_circuit.flac"
track_b="$music/quorvel_demo_b_glass_harbour.flac"

# The application plays into a JACK server of this run's own, a synchronous
# one. On an asynchronous server (the shared test servers) a client still
# busy when a cycle ends is left out of that cycle; on a loaded machine that
# is now and then the recorder, and each period it misses is a splice in the
# recording that no two seconds of either track match ("jackrec was not
# finished" in the server's log, the half seconds around it not-A). A
# synchronous server waits for every client each cycle, up to its timeout,
# so the recording holds every period the application played, in order; its
# log says when it did not.
export JACK_DEFAULT_SERVER="quorvel-e2e-$$" JACK_NO_AUDIO_RESERVATION=1
jackd -S -t 5000 -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 44100 -p 512 >"$work/jackd.txt" 2>&1 &
helper_pids+=($!)
for _ in $(seq 1 50); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.2
done
jack_lsp >/dev/null 2>&1 || fail "the test's JACK server did not start: $(cat "$work/jackd.txt")"

# add_through_dialog <n>: 添加歌曲, then a double click on the dialog's n-th
# file (0 first; the dialog opens in the music folder, files by name; its
# rows are 22 pixels apart from 94 down, for a dialog of this framework).
add_through_dialog() {
  click "添加歌曲"
  local dialog x y
  dialog="$(xdotool search --sync --onlyvisible --name '选择音频文件' | head -n1)"
  read -r x y <<<"$(xdotool getwindowgeometry "$dialog" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')"
  sleep 1  # the folder is listed in the background
  xdotool mousemove --sync $((x + 155)) $((y + 94 + 22 * $1)) click --repeat 2 --delay 80 1
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '选择音频文件' >/dev/null || return 0
    sleep 0.1
  done
  fail "the file dialog did not close on a double click"
}

start_app
add_through_dialog 0
wait_for 30 '^row: (> )?1\.  quorvel_demo_a_velvet_circuit$'
add_through_dialog 1
wait_for 30 '^row: (> )?2\.  quorvel_demo_b_glass_harbour$'

xdotool windowfocus --sync "$window"
xdotool key space
wait_for 10 $'^暂停\t'
wait_for 30 $'^当前：quorvel_demo_a_velvet_circuit  下一首：quorvel_demo_b_glass_harbour  缓冲：'
wait_for 10 '^row: > 1\.  quorvel_demo_a_velvet_circuit$'
grep -qE $'^quorvel_demo_a_velvet_circuit\t' "$report" || fail "the now-playing deck does not show the first track"
grep -qE $'^quorvel_demo_b_glass_harbour\t' "$report" || fail "the next deck does not show the second track"

# What the device receives: eight seconds of the first track, then M.
# The framework names its JACK client after itself, not the application.
ports="$(jack_lsp | grep -E '^JUCEJack:out_[12]$' || true)"
[[ "$(wc -l <<<"$ports")" -eq 2 ]] || fail "the application has no JACK output ports: $ports"
# Where the press falls is read off the recording itself, not off a clock:
# the recorder starts recording whenever its connections are made, and the
# dummy driver's cycles fall behind the wall clock each time the machine
# wakes it late, so seconds since jack_rec was started are not seconds into
# the recording. A third channel carries a tone only while the key is being
# sent: connected before xdotool runs, cut off after it returns, so the
# press lies between the tone's first and last sample.
jack_simple_client >/dev/null 2>&1 &
marker_pid=$!
helper_pids+=("$marker_pid")
wait_for_port() {
  for _ in $(seq 1 100); do
    jack_lsp | grep -qxF "$1" && return 0
    sleep 0.1
  done
  fail "no JACK port $1"
}
wait_for_port jack_simple_client:output1
# The dummy driver's capture ports are silent: the third channel until the press.
jack_rec -f "$work/heard.wav" -d 30 -B 262144 $ports system:capture_1 >"$work/jack_rec.txt" 2>&1 &
rec_pid=$!
wait_for_port jackrec:input3
# Eight seconds of the first track in the file, however late the recorder
# started: 16-bit frames of three channels after a header under 1 kB.
for _ in $(seq 1 300); do
  (($(stat -c %s "$work/heard.wav" 2>/dev/null || echo 0) >= 1024 + 8 * 44100 * 6)) && break
  sleep 0.1
done
(($(stat -c %s "$work/heard.wav" 2>/dev/null || echo 0) >= 1024 + 8 * 44100 * 6)) ||
  fail "the recording did not reach eight seconds in thirty: $(cat "$work/jack_rec.txt")"
jack_connect jack_simple_client:output1 jackrec:input3 || fail "could not mark the press in the recording"
xdotool key m
jack_disconnect jack_simple_client:output1 jackrec:input3 || fail "could not mark the press in the recording"
wait "$rec_pid" || fail "jack_rec failed: $(cat "$work/jack_rec.txt")"
kill "$marker_pid" 2>/dev/null || true
# A recorder that fell behind writing, or a client the server gave up
# waiting for, leaves the recording short of what was played.
! grep -q 'overruns' "$work/jack_rec.txt" || fail "the recorder lost audio: $(cat "$work/jack_rec.txt")"
! grep -q 'JackEngine::XRun' "$work/jackd.txt" ||
  fail "the JACK server left a client out of a cycle: $(grep 'JackEngine::XRun' "$work/jackd.txt" | sort | uniq -c)"
wait_for 10 $'（上个：'

read -r pressed_from pressed_by < <(sox "$work/heard.wav" -t dat - remix 3 |
  awk '!/^;/ && ($2 > 0.001 || $2 < -0.001) { if (first == "") first = $1; last = $1 }
       END { if (first != "") print first, last + 1 / 44100 }') || true
[[ -n "${pressed_by:-}" ]] || fail "the press is not marked in the recording"
sox "$work/heard.wav" "$work/mix.wav" remix 1 2
"$heard" "$work/mix.wav" "$track_a" "$track_b" >"$work/heard.txt"
# A half second "is" a track when its sound matches that track closely and
# clearly better than the other (a recording of a track matches it at 0.999
# and more, the other track at 0.993 at most). Each side of the press is
# judged against the end of the marked stretch least kind to the
# application: the first track must be heard until half a second before the
# earliest the key can have gone, the second must not be heard before the
# latest, and its delay counts from the earliest. A half second of silence
# before the press is not the first track: an underrun of the application's
# reaches the recording as zeros and the listener hears the gap (the
# server's log above has shown the recorder lost nothing).
verdict="$(awk -v lo="$pressed_from" -v hi="$pressed_by" '
  { t = $1 }
  $2 == "silence" {
    if (t + 2 <= lo - 0.5) { judged++; bad = bad " " t "s-silent" }
    next }
  { a = $2; b = $3
    is_a = a >= 0.995 && a - b >= 0.005; is_b = b >= 0.995 && b - a >= 0.005
    if (t + 2 <= lo - 0.5) { judged++; if (!is_a) bad = bad " " t "s-not-A" }
    if (t < hi && is_b) bad = bad " " t "s-B-before-M"
    if (t >= hi && is_b && first_b == "") first_b = t }
  END {
    # Eight seconds recorded before the press leave ten and more to judge.
    if (judged < 10) bad = bad " only-" judged "-judged-before-M"
    if (first_b == "") print "never-B" bad; else if (bad != "") print bad; else print "ok " first_b - lo }
' "$work/heard.txt")"
echo "M pressed between ${pressed_from}s and ${pressed_by}s into the recording; verdict: $verdict"
[[ "$verdict" == ok* ]] || {
  cat "$work/heard.txt"
  grep -m1 '^当前：' "$report" || true
  fail "the transition was not heard as asked: $verdict"
}
delay="${verdict#ok }"
awk -v d="$delay" 'BEGIN { exit !(d < 15) }' || fail "the second track came in ${delay}s after M"

click "AutoDJ（播完自动续歌）"
wait_for 5 $'^AutoDJ（播完自动续歌） \\[x\\]\t'
quit_app

start_app
wait_for 10 '^row: (> )?1\.  quorvel_demo_a_velvet_circuit$'
wait_for 10 '^row: (> )?2\.  quorvel_demo_b_glass_harbour$'
wait_for 10 $'^AutoDJ（播完自动续歌） \\[x\\]\t'
quit_app
echo "window end-to-end run passed"
