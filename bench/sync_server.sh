#!/usr/bin/env bash
# Throughput of the sync service on loopback: for SQLite and for PostgreSQL
# (a throwaway cluster from scripts/with-postgres), starts quorvel-sync,
# pushes and fetches a 1,000-track library from several clients for a few
# seconds each, and reports requests per second, p50/p99 latency and the
# service's peak resident memory.
# Usage: bench/sync_server.sh [BUILD_FOLDER=build] [SECONDS=5] [CLIENTS=4]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/${1:-build}"
seconds="${2:-5}"
clients="${3:-4}"

if [[ "${SYNC_BENCH_INNER:-}" != 1 ]]; then
  cmake --build "$build" --target quorvel-sync sync_load -j2 >/dev/null
fi

one_run() {
  local label="$1"
  shift
  local dir
  dir="$(mktemp -d)"
  "$build/server/quorvel-sync" --port 0 --log-file "$dir/sync.log" --sqlite-path "$dir/sync.db" "$@" \
    >"$dir/out" 2>"$dir/err" &
  local pid=$!
  for _ in $(seq 100); do grep -q "listening on" "$dir/out" && break; sleep 0.05; done
  local url
  url="$(sed -n 's/.*listening on //p' "$dir/out")"
  if [[ -z "$url" ]]; then
    cat "$dir/err" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  echo "== $label"
  "$build/bench/sync_load" "$url" "$dir/sync.log" "$seconds" "$clients" 1000
  echo "peak RSS of the service: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
  kill "$pid"
  wait "$pid" || true
  rm -rf "$dir"
}

if [[ "${SYNC_BENCH_INNER:-}" == 1 ]]; then
  one_run "PostgreSQL" --storage postgres --postgres "$QUORVEL_SYNC_TEST_POSTGRES"
  exit 0
fi

one_run "SQLite (WAL)"
SYNC_BENCH_INNER=1 "$root/scripts/with-postgres" "$0" "${1:-build}" "$seconds" "$clients"
