#!/usr/bin/env bash
# Each application folder includes only its own headers and those of the
# folders its library declares (directly or through what those use), as the
# build writes them into the rules file. The build already refuses such an
# include where it compiles one; this names every one, in headers nobody
# includes too, and fails on a source folder that has no library.
# usage: folder_includes.sh <app folder> <folder-rules.txt>
set -euo pipefail
app="$1"
rules="$2"
[[ -s "$rules" ]] || { echo "FAIL: no rules in $rules"; exit 1; }

declare -A allowed
while IFS= read -r line; do
  [[ "$line" == \#* || -z "$line" ]] && continue
  allowed["${line%%:*}"]=" ${line#*: } "
done <"$rules"
((${#allowed[@]} > 5)) || { echo "FAIL: only ${#allowed[@]} folders in $rules"; exit 1; }

# The folder of the application an included path lies in; empty for none.
folder_of() {
  local path="$1" best=""
  for folder in "${!allowed[@]}"; do
    if [[ "$path" == "$folder/"* && ${#folder} -gt ${#best} ]]; then best="$folder"; fi
  done
  printf '%s' "$best"
}

status=0
while IFS= read -r -d '' file; do
  relative="${file#"$app"/}"
  folder="$(dirname "$relative")"
  if [[ -z "${allowed[$folder]+set}" ]]; then
    echo "FAIL: $relative is in $folder/, which has no library of its own"
    status=1
    continue
  fi
  while IFS= read -r included; do
    if [[ "$included" == *../* ]]; then
      echo "FAIL: $relative includes \"$included\", a path out of its folder"
      status=1
      continue
    fi
    target="$(folder_of "$included")"
    if [[ -n "$target" && "${allowed[$folder]}" != *" $target "* ]]; then
      echo "FAIL: $relative includes \"$included\": $folder/ may include only${allowed[$folder]% }"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$app" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

((status == 0)) && echo "every folder includes only the folders it declares (${#allowed[@]} folders)"
exit $status
