#!/usr/bin/env bash
# Draws every registered view into a fresh folder and checks each gave a non-empty light and dark
# picture.
set -euo pipefail
program="$1"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
"$program" "$folder" >/dev/null
names="$("$program" --list)"
[ -n "$names" ] || { echo "no views are registered"; exit 1; }
status=0
while IFS= read -r name; do
  for scheme in light dark; do
    file="$folder/$name-$scheme.png"
    if [ ! -s "$file" ]; then echo "missing or empty: $name-$scheme.png"; status=1; fi
  done
done <<<"$names"
exit $status
