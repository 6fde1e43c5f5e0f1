#!/usr/bin/env bash
# The application process holds one copy of the engine's code: the player and
# everything behind it live in libkelvo.so, the records in the application.
# Fails when the application binary defines a symbol that libkelvo.so exports,
# or any of the engine's own functions beyond the records (as it would if the
# whole static engine were linked in next to the shared one).
# usage: engine_linked_once.sh <Quorvel> <libkelvo.so> <libkelvo.a>
set -euo pipefail
app="$1"
shared="$2"
engine_archive="$3"

# Symbols defined by the application, local ones included: hidden symbols
# linked in from a static library end up local in the executable.
app_defined="$(nm --defined-only "$app" | awk 'NF == 3 && $2 ~ /^[TtDdBbRr]$/ {print $3}' | sort -u)"
exported="$(nm -D --defined-only "$shared" | awk 'NF == 3 {print $3}' | sort -u)"
# External definitions of the engine beyond the records; weak template
# instantiations are shared by design and left out.
engine_defined="$(nm --defined-only "$engine_archive" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u)"

# Guard against passing on empty lists (a stripped binary, a renamed library).
grep -q MixPlayback <<<"$app_defined" || { echo "FAIL: no application symbols found in $app"; exit 1; }
grep -q '^kelvo_pull$' <<<"$exported" || { echo "FAIL: libkelvo.so does not export kelvo_pull"; exit 1; }
grep -q 'Player' <<<"$engine_defined" || { echo "FAIL: no engine symbols found in $engine_archive"; exit 1; }
grep -q '^ *U kelvo_pull$' <<<"$(nm -u "$app")" || { echo "FAIL: the application does not play through libkelvo.so"; exit 1; }

status=0
twice="$(comm -12 <(printf '%s\n' "$exported") <(printf '%s\n' "$app_defined"))"
if [[ -n "$twice" ]]; then
  echo "FAIL: defined in the application and exported by libkelvo.so:"
  c++filt <<<"$twice" | head -n 20
  status=1
fi
twice="$(comm -12 <(printf '%s\n' "$engine_defined") <(printf '%s\n' "$app_defined"))"
if [[ -n "$twice" ]]; then
  echo "FAIL: engine code linked into the application as well as libkelvo.so:"
  c++filt <<<"$twice" | head -n 20
  status=1
fi
((status == 0)) && echo "engine linked once: $(wc -l <<<"$exported") exported, $(wc -l <<<"$engine_defined") engine symbols, none in the application"
exit "$status"
