#!/usr/bin/env bash
# Prints the command blocks of the README that are marked for a test, each
# under a line "<!-- README test: NAME -->", in the order the names are
# given; fails when a name marks no block.
#
#   readme_blocks.sh README.md NAME...
set -euo pipefail
readme=$1
shift
for name in "$@"; do
  block=$(awk -v marker="<!-- README test: $name -->" '
    $0 == marker { inside = 1; started = 0; next }
    !inside { next }
    /^    / { started = 1; print substr($0, 5); next }
    /^[[:space:]]*$/ { if (started) print ""; next }
    { if (started) exit; inside = 0 }' "$readme")
  if [ -z "${block//[[:space:]]/}" ]; then
    echo "readme_blocks.sh: no command block marked \"$name\" in $readme" >&2
    exit 1
  fi
  printf '%s\n' "$block"
done
