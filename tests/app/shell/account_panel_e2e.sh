#!/usr/bin/env bash
# The account panel driven with the mouse and keys on the test display,
# against the sync service on loopback and the test session's keyring: the
# address typed, a code asked for and read from the service's log, the
# sign-in, the first sync and a manual one, then signing out. The token
# lives in the keyring while signed in, never in the settings file, and is
# gone after signing out; no file of the application and nothing it printed
# holds it.
# usage: account_panel_e2e.sh <Quorvel> <quorvel-sync>
set -euo pipefail
app="$1"
service="$2"
source "$(dirname "$0")/smoke_common.sh"
source "$(dirname "$0")/window_driving.sh"

settings="$HOME/Quorvel/Quorvel.settings"
email="dj@example.org"

"$service" --listen 127.0.0.1 --port 0 --log-file "$work/sync.log" --sqlite-path "$work/sync.db" \
  >"$work/service.out" 2>"$work/service.err" &
helper_pids+=($!)
for _ in $(seq 1 100); do
  grep -q 'listening on' "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
base_url="$(grep -oE 'https?://127\.0\.0\.1:[0-9]+/[^ ]*' "$work/service.out" | head -n1)"
[[ -n "$base_url" ]] || fail "the sync service did not start: $(cat "$work/service.err")"
mkdir -p "$HOME/Quorvel"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="sync/baseUrl" val="%s"/>\n</PROPERTIES>\n' \
  "$base_url" >"$settings"

# type_beside <label> <text>: clicks the field right of the label and types.
type_beside() {
  local x y w h
  read -r x y w h <<<"$(grep -m1 -P "^\Q$1\E\t" "$report" | cut -f2)" || fail "no label reads: $1"
  xdotool mousemove --sync $((x + w + 40)) $((y + h / 2)) click 1
  xdotool type --delay 20 "$2"
}
stored_token() { secret-tool lookup name sync/token profile "$settings" 2>/dev/null || true; }

start_app
click "帐号"
wait_for 10 $'^未登录（可先不登录，直接播本地歌）\t'
type_beside "邮箱" "$email"
click "发送验证码"
wait_for 20 $'^验证码已发送到邮箱，10 分钟内有效\t'
code="$(grep -oE "sign-in code for $email: [0-9]+" "$work/sync.log" | tail -n1 | awk '{print $NF}')"
[[ -n "$code" ]] || fail "the service logged no code"
type_beside "验证码（6 位）" "$code"
type_beside "昵称（新用户必填，2–16 字）" "DJ Test"
click "验证码登录"
wait_for 20 $'^已登录：DJ Test（dj@example.org）\t'
wait_for 20 $'^(曲库已同步|设置已同步到云端)\t'
[[ -n "$(stored_token)" ]] || fail "the token is not in the keyring"
grep -q 'sync/token' "$settings" && fail "the settings file holds a token"
# Nowhere in the home folder (settings, library, crash markers) nor in what the application printed.
grep -rlF "$(stored_token)" "$HOME" "$work/out" "$work/err" && fail "the token was written out in the clear"
[[ -n "${QUORVEL_ACCOUNT_SCREENSHOT:-}" ]] && import -window "$window" "$QUORVEL_ACCOUNT_SCREENSHOT"

click "立即同步"
wait_for 20 $'^(曲库已同步到云端|设置已同步到云端)\t'
click "退出登录（本地曲库保留）"
wait_for 20 $'^已退出登录，本地曲库保留\t'
[[ -z "$(stored_token)" ]] || fail "signing out left the token in the keyring"
quit_app
grep -q 'name="sync/email"' "$settings" && fail "signing out kept the e-mail address"
echo "account panel: signed in, synced and signed out through the window"
