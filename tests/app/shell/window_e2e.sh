#!/usr/bin/env bash
# The real application driven as a user would, with the mouse and the keys
# (xdotool) on the test display, playing into the test JACK server: add the
# two demonstration tracks through the file dialog, play with the space bar,
# see the decks and the status line follow, press M and hear the next track
# come in, switch auto-DJ on, quit with Ctrl+Q, start again and find the
# queue and the settings as they were.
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
recorded_from="$(date +%s.%N)"
jack_rec -f "$work/heard.wav" -d 30 $ports >/dev/null 2>&1 &
rec_pid=$!
sleep 8
xdotool key m
pressed_at="$(date +%s.%N)"
wait "$rec_pid" || fail "jack_rec failed"
wait_for 10 $'（上个：'

m_at="$(awk -v a="$pressed_at" -v b="$recorded_from" 'BEGIN { print a - b }')"
"$heard" "$work/heard.wav" "$track_a" "$track_b" >"$work/heard.txt"
# A half second "is" a track when its sound matches that track closely and
# clearly better than the other (a track matches itself at 0.998 and more,
# the other track at 0.99 at most).
verdict="$(awk -v m="$m_at" '
  $2 == "silence" { next }
  { a = $2; b = $3; t = $1
    is_a = a >= 0.995 && a - b >= 0.005; is_b = b >= 0.995 && b - a >= 0.005
    if (t + 2 <= m - 0.5 && !is_a) bad = bad " " t "s-not-A"
    if (t < m && is_b) bad = bad " " t "s-B-before-M"
    if (t >= m && is_b && first_b == "") first_b = t }
  END { if (first_b == "") print "never-B" bad; else if (bad != "") print bad; else print "ok " first_b - m }
' "$work/heard.txt")"
echo "M pressed at ${m_at}s into the recording; verdict: $verdict"
[[ "$verdict" == ok* ]] || { cat "$work/heard.txt"; fail "the transition was not heard as asked: $verdict"; }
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
