#!/usr/bin/env bash
# Takes docs/window.png: the window playing the two demonstration tracks,
# caught in the middle of a transition (M pressed a few seconds in), with a
# home folder of its own. Run it inside the test environment:
#   scripts/with-test-env docs/window_shot.sh build/app/Quorvel_artefacts/Release/Quorvel build/tools/make_demo_tracks [out.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app="$(realpath "$1")"
make_demo="$(realpath "$2")"
out="$(realpath -m "${3:-$root/docs/window.png}")"
fail() { echo "window_shot: $*" >&2; exit 1; }
source "$root/tests/app/shell/window_driving.sh"

mkdir -p "$HOME/Music"
"$make_demo" "$HOME/Music" >/dev/null
start_app
click "导入种子（两首测试歌）"
wait_for 30 '^row: (> )?2\. '
xdotool windowfocus --sync "$window"
xdotool key space
wait_for 20 $'^暂停\t'
sleep 8  # the decks' waveforms are measured meanwhile
xdotool key m
wait_for 20 $'过渡：1'
sleep 1.2  # into the window
read -r x y w h <<<"$(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END {print x, y, w, h}')"
/usr/bin/import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
echo "$out: ${w}x${h}"
