#!/usr/bin/env bash
# Quorvel --version answers with no display (nor a window or an audio device)
# and exits 0.
# usage: version_without_display.sh <Quorvel> <version>
set -euo pipefail
answer="$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$1" --version)"
[[ "$answer" == "Quorvel $2" ]] || { echo "FAIL: Quorvel --version said: $answer"; exit 1; }
echo "$answer"
