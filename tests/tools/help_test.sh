#!/usr/bin/env bash
# Every tool given answers --help with its usage on standard output and exits 0.
# usage: help_test.sh TOOL...
set -euo pipefail
for tool in "$@"; do
  answer="$("$tool" --help)" || { echo "FAIL: $tool --help exited $?"; exit 1; }
  [[ "$answer" == "usage: $(basename "$tool")"* ]] || { echo "FAIL: $tool --help said: $answer"; exit 1; }
done
echo "${#@} tools answer --help"
