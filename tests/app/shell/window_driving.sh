# Sourced by the scripts that drive the real window with xdotool, after they
# set $app (the program) and sourced smoke_common.sh (fail). Sourcing makes
# $work (a scratch folder holding the home folder), $report (the window
# report the application writes, QUORVEL_WINDOW_REPORT) and, at exit, stops
# the application and every process listed in $helper_pids and removes $work.

work="$(mktemp -d)"
app_pid=""
helper_pids=()
stop_everything() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  for pid in "${helper_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_everything EXIT
export HOME="$work/home"
report="$work/window.txt"
export QUORVEL_WINDOW_REPORT="$report"

# show_what_the_window_said: before a failure, the window report (of the
# known effects only the first few), how long ago it was written (the window
# writes it twice a second, so an old one means its message thread is stuck:
# then where, if gdb is at hand) and the end of the application's standard
# error.
show_what_the_window_said() {
  echo "--- window report:"
  awk '!/^known: / || /^known: >/ || ++known <= 5' "$report" 2>/dev/null || true
  local age=0
  if [[ -e "$report" ]]; then
    age=$(($(date +%s) - $(stat -c %Y "$report")))
    echo "--- written $age s ago"
  fi
  if ((age >= 3)) && [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null && command -v gdb >/dev/null; then
    echo "--- where the message thread is:"
    timeout 60 gdb -p "$app_pid" -batch -ex 'thread apply 1 bt 40' 2>/dev/null | grep -E '^(Thread|#)' || true
  fi
  echo "--- the application's standard error (last lines):"
  grep -v '^convolution: samplerate mismatch' "$work/err" 2>/dev/null | tail -n 30 || true
}

# wait_for <seconds> <extended regex>: until the window report has a matching line.
wait_for() {
  local seconds="$1" pattern="$2"
  for _ in $(seq 1 $((seconds * 10))); do
    grep -qE "$pattern" "$report" 2>/dev/null && return 0
    sleep 0.1
  done
  show_what_the_window_said
  fail "the window never showed: $pattern"
}

# click <exact text>: the middle of the item showing that text.
click() {
  local line x y w h
  line="$(grep -m1 -P "^\Q$1\E(\t| \[)" "$report")" || fail "nothing on the window reads: $1"
  read -r x y w h <<<"$(cut -f2 <<<"$line")"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}

start_app() {
  rm -f "$report"
  # One Quorvel per machine: wait out another run's.
  for _ in $(seq 1 90); do
    "$app" >"$work/out" 2>"$work/err" &
    app_pid=$!
    sleep 1
    grep -q 'Quorvel is already running' "$work/err" || break
    wait "$app_pid" || true
    sleep 1
  done
  wait_for 30 $'^添加歌曲\t'
  window="$(xdotool search --sync --onlyvisible --name '^Quorvel$' | head -n1)"
  xdotool windowfocus --sync "$window"
}

quit_app() {
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+q
  for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not quit"
  wait "$app_pid" || fail "the application exited with an error"
  app_pid=""
}

