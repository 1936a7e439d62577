#!/usr/bin/env bash
# Lists each test ctest did not run and why: the names from ctest's own
# output, the reasons from the test's output in LastTest.log (the message of
# a GoogleTest GTEST_SKIP, else the test's last line).
#
#   skipped_tests.sh BUILD_FOLDER CTEST_OUTPUT ["NAME: REASON"...]
#
# The texts after the output name checks run outside ctest that skipped.
set -euo pipefail
build=$1 output=$2
shift 2
log=$build/Testing/Temporary/LastTest.log

mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
if ((${#skipped[@]} + $# == 0)); then
  echo "skipped tests: none"
  exit 0
fi
echo "skipped tests ($((${#skipped[@]} + $#))):"
for name in "${skipped[@]}"; do
  reason=$(awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); inside = ($0 == name); next }
    inside && /^<end of output>$/ { inside = 0; done = 1 }
    !inside || done { next }
    /: Skipped$/ { skip = 1; message = ""; next }
    skip && /^\[  SKIPPED \]/ { skip = 0; found = message; next }
    skip && NF { message = message (message == "" ? "" : " ") $0; next }
    NF && !/^-+$/ && !/^Output:$/ { last = $0 }
    END { print (found != "" ? found : last) }' "$log")
  printf '  %s: %s\n' "$name" "${reason:-(no reason given)}"
done
for other in "$@"; do
  printf '  %s\n' "$other"
done
