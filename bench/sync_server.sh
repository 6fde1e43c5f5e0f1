#!/usr/bin/env bash
# Throughput of the sync service on loopback: for SQLite and for PostgreSQL
# (a throwaway cluster from scripts/with-postgres), starts quorvel-sync,
# pushes and fetches a 1,000-track library from several clients for a few
# seconds each, and reports requests per second, p50/p99 latency and the
# service's peak resident memory. Then the abuse cases (sync_abuse.py), each
# on a fresh SQLite service: 50 clients dribbling headers for 20 s over HTTP
# and HTTPS, 8 anonymous 8 MiB bodies, 8 signed 8 MiB pushes, 15,000 header lines, a flood of
# password logins, a cross-site send-code and a second service on the same
# port, with what each cost the other users and the service's memory.
# Usage: bench/sync_server.sh [BUILD_FOLDER=build] [SECONDS=5] [CLIENTS=4] [PARTS=throughput,abuse]
# SYNC_SERVICE=/path/to/quorvel-sync measures another build of the service
# (e.g. an older one, for a before-and-after).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/${1:-build}"
seconds="${2:-5}"
clients="${3:-4}"
parts="${4:-throughput,abuse}"
service="${SYNC_SERVICE:-$build/server/quorvel-sync}"

if [[ "${SYNC_BENCH_INNER:-}" != 1 ]]; then
  cmake --build "$build" --target quorvel-sync sync_load -j2 >/dev/null
fi

one_run() {
  local label="$1"
  shift
  local dir
  dir="$(mktemp -d)"
  "$service" --port 0 --log-file "$dir/sync.log" --sqlite-path "$dir/sync.db" "$@" \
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

# One abuse case on a fresh service; "https" as the second word serves it
# over TLS with a throwaway certificate.
abuse_run() {
  local case="$1" scheme="${2:-http}" dir pid url
  dir="$(mktemp -d)"
  local tls=()
  if [[ "$scheme" == https ]]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$dir/key.pem" \
      -out "$dir/cert.pem" -days 1 -subj /CN=127.0.0.1 >/dev/null 2>&1
    tls=(--tls-cert "$dir/cert.pem" --tls-key "$dir/key.pem")
  fi
  "$service" --port 0 --log-file "$dir/sync.log" --sqlite-path "$dir/sync.db" "${tls[@]}" >"$dir/out" 2>"$dir/err" &
  pid=$!
  for _ in $(seq 100); do grep -q "listening on" "$dir/out" && break; sleep 0.05; done
  url="$(sed -n 's/.*listening on //p' "$dir/out")"
  echo "== $case ($scheme)"
  python3 "$root/bench/sync_abuse.py" "$case" "$url" "$dir/sync.log" "$pid" || true
  if [[ "$case" == cross-site ]]; then
    # A second service on the same port.
    local port="${url#*127.0.0.1:}" second
    port="${port%%/*}"
    "$service" --port "$port" --log-file "$dir/second.log" --sqlite-path "$dir/second.db" >"$dir/out2" 2>"$dir/err2" &
    second=$!
    sleep 1
    if grep -q "listening on" "$dir/out2"; then
      echo "a second service on port $port: started and listening"
      kill "$second"
    else
      echo "a second service on port $port: refused ($(cat "$dir/err2"))"
    fi
    wait "$second" 2>/dev/null || true
  fi
  kill "$pid"
  wait "$pid" || true
  rm -rf "$dir"
}

if [[ "${SYNC_BENCH_INNER:-}" == 1 ]]; then
  one_run "PostgreSQL" --storage postgres --postgres "$QUORVEL_SYNC_TEST_POSTGRES"
  exit 0
fi

if [[ ",$parts," == *,throughput,* ]]; then
  one_run "SQLite (WAL)"
  SYNC_BENCH_INNER=1 SYNC_SERVICE="$service" "$root/scripts/with-postgres" "$0" "${1:-build}" "$seconds" "$clients"
fi
if [[ ",$parts," == *,abuse,* ]]; then
  abuse_run slow-headers
  abuse_run slow-headers https
  abuse_run anonymous-bodies
  abuse_run signed-bodies
  abuse_run headers
  abuse_run password-flood
  abuse_run cross-site
fi
