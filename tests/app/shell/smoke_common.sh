# Sourced by the smoke scripts. Only one Quorvel runs at a time on a machine
# (the lock is machine-wide, not per home folder): a run that meets another
# instance ends at once, saying so on standard error. run_app waits such a
# run out and tries again.
#
# run_app <stdout file> <stderr file> <arguments...>: runs "$app" with the
# arguments and leaves its exit code in $status.
run_app() {
  local out="$1" err="$2"
  shift 2
  for _ in $(seq 1 90); do
    status=0
    timeout 120 "$app" "$@" >"$out" 2>"$err" || status=$?
    grep -q 'Quorvel is already running' "$err" || return 0
    sleep 2
  done
  fail "another Quorvel kept running for three minutes"
}

fail() {
  echo "FAIL: $1"
  exit 1
}
