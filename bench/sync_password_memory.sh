#!/usr/bin/env bash
# Peak memory of the sync service under a flood of password logins: each
# Argon2 check holds 64 MiB, so this shows how many run at once. Starts the
# service (SQLite in a temporary folder), sets a password, sends COUNT wrong
# logins at the same moment and reports the time they took and the
# service's peak resident memory.
# Usage: bench/sync_password_memory.sh [BUILD_FOLDER=build] [COUNT=16]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/${1:-build}"
count="${2:-16}"
cmake --build "$build" --target quorvel-sync -j2 >/dev/null

dir="$(mktemp -d)"
"$build/server/quorvel-sync" --port 0 --log-file "$dir/log" --sqlite-path "$dir/db" --rate-per-email 100000 \
  --rate-per-address 100000 --slow-down-per-email 100000 >"$dir/out" 2>"$dir/err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do grep -q "listening on" "$dir/out" && break; sleep 0.05; done
url="$(sed -n 's/.*listening on //p' "$dir/out")"

post() { curl -s -X POST "$url$1" -H 'Content-Type: application/json' "${@:3}" -d "$2"; }
post auth/send-code '{"email":"flood@example.org"}' >/dev/null
code="$(sed -n 's/.*sign-in code for flood@example.org: \([0-9]*\).*/\1/p' "$dir/log" | tail -n 1)"
token="$(post auth/verify "{\"email\":\"flood@example.org\",\"code\":\"$code\"}" | jq -r .token)"
post auth/password-set '{"newPassword":"flood-password","confirmPassword":"flood-password"}' \
  -H "Authorization: Bearer $token" >/dev/null

start=$(date +%s.%N)
logins=()
for _ in $(seq "$count"); do
  post auth/password-login '{"email":"flood@example.org","password":"wrong-password"}' >/dev/null &
  logins+=($!)
done
wait "${logins[@]}"
end=$(date +%s.%N)
echo "$count simultaneous password logins: $(echo "$end - $start" | bc) s;" \
  "peak RSS of the service: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
