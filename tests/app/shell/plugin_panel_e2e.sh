#!/usr/bin/env bash
# The effects panel driven with the mouse on the test display: a plugin that
# crashed in an earlier run is named on the blacklist line and let back with
# 清除黑名单; the default folders are scanned, two effects mounted, one
# bypassed and moved down, an editor opened in its own window, one removed;
# after quitting, the settings file holds the chain as it was left.
# usage: plugin_panel_e2e.sh <Quorvel>
set -euo pipefail
app="$1"
source "$(dirname "$0")/smoke_common.sh"
source "$(dirname "$0")/window_driving.sh"

markers="$HOME/.config/Quorvel/plugin_crash_markers"
mkdir -p "$markers"
printf '{\r\n  "uid": "/usr/lib/vst3/ZamTube.vst3",\r\n  "name": "ZamTube",\r\n  "during": "play"\r\n}' \
  >"$markers/_usr_lib_vst3_ZamTube.vst3.marker"

# click_known_row <n>: the middle of the n-th row (0 first) of the known-plugins list,
# which starts under its label and draws its rows 22 pixels apart.
click_known_row() {
  local x y w h
  read -r x y w h <<<"$(grep -m1 -P "^\Q可用插件（效果类）\E\t" "$report" | cut -f2)"
  xdotool mousemove --sync $((x + 60)) $((y + h + 2 + 22 * $1 + 11)) click 1
}
# The names of the chain's rows, top to bottom: the text beside each row's
# 旁通 switch.
chain_names() {
  awk -F'\t' '
    { split($2, b, " ") }
    NR == FNR { if ($1 ~ /^旁通 \[/) row[b[2]] = 1; next }
    (b[2] in row) && $1 !~ /^(旁通 \[.\]|界面|↑|↓|移除)$/ { print b[2] "\t" $1 }
  ' "$report" "$report" | sort -n | cut -f2
}

start_app
click "效果"
wait_for 10 $'^上次崩溃跳过的插件（黑名单）：/usr/lib/vst3/ZamTube.vst3（运行时崩溃）\t'
click "清除黑名单"
wait_for 10 $'^黑名单已清除；被跳过的插件要重新挂载才会进链。\t'
grep -q '^上次崩溃跳过的插件' "$report" && fail "the blacklist line stayed after clearing"
[[ -e "$markers/_usr_lib_vst3_ZamTube.vst3.marker" ]] && fail "clearing the blacklist left the marker"

click "扫描默认目录"
wait_for 60 $'^扫描完成：新增 [0-9]+ 个插件。\t'
# rows_become <n> [seconds]: whether the chain comes to show n rows (one
# 移除 button each) within the time (30 s unless told). A mount that failed,
# or found nothing selected, says so on the status line: that ends the wait
# at once and is left in $refused.
refused=""
rows_become() {
  for _ in $(seq 1 $((${2:-30} * 10))); do
    [[ "$(grep -c $'^移除\t' "$report" 2>/dev/null || true)" -eq "$1" ]] && return 0
    refused="$(grep -m1 -E $'^(挂载失败：|先在上面选一个插件再挂载。)' "$report" 2>/dev/null | cut -f1 || true)"
    [[ -n "$refused" ]] && return 1
    sleep 0.1
  done
  return 1
}
wait_rows() {
  rows_become "$1" && return 0
  show_what_the_window_said
  fail "the chain never showed $1 rows${refused:+: $refused}"
}
for row in 0 1; do
  click_known_row "$row"
  click "挂载选中插件"
  wait_rows $((row + 1))
  wait_for 10 $'^已挂载：'
done

click "旁通 [ ]"
wait_for 10 $'^链上有 2 个插件，其中 1 个正在生效。\t'
wait_for 5 $'^旁通 \\[x\\]\t'
before="$(chain_names | tr '\n' '|')"
click "↓"
for _ in $(seq 1 50); do
  after="$(chain_names | tr '\n' '|')"
  [[ "$after" != "$before" ]] && break
  sleep 0.1
done
[[ "$after" != "$before" ]] || fail "moving the first row down changed nothing: $before"

click "界面"
editor_name="$(chain_names | head -n1)"
xdotool search --sync --onlyvisible --name "^${editor_name}\$" >/dev/null || fail "no editor window for $editor_name"
wait_for 10 "^editor: ${editor_name}"$'\t'

# Removing the row whose editor is open closes the editor with it. A click
# the window never acted on is said in the log and made once more; a second
# one lost, or a window that stopped answering, fails.
click "移除"
if ! rows_become 1 10; then
  echo "WARNING: the click on 移除 changed nothing in 10 s; clicking again"
  show_what_the_window_said
  xdotool mousemove --sync 10 10
  click "移除"
  wait_rows 1
fi
grep -q "^editor: " "$report" && fail "the editor of the removed plugin stayed open"
wait_for 10 $'^链上有 1 个插件，其中 [01] 个正在生效。\t'
left="$(chain_names)"
[[ "$(wc -l <<<"$left")" -eq 1 ]] || fail "one row should be left: $left"
window="$(xdotool search --onlyvisible --name '^Quorvel$' | head -n1)"
quit_app

settings="$HOME/Quorvel/Quorvel.settings"
grep -q 'plugins/chain' "$settings" || fail "the chain was not saved"
chain="$(grep -oP 'name="plugins/chain" val="\K[^"]*' "$settings" | sed 's/&quot;/"/g; s/&#13;&#10;/ /g')"
grep -q "\"name\": \"$left\"" <<<"$chain" || fail "the saved chain does not hold $left: $chain"
[[ -z "$(ls "$markers" 2>/dev/null)" ]] || fail "markers left after an orderly quit: $(ls "$markers")"
echo "plugin panel end-to-end run passed (left in the chain: $left)"
