#!/usr/bin/env bash
# Runs every end-to-end test script; each prints its own "N passed, M failed".
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
status=0
for test in "$here"/selftest.sh "$here"/*_test.sh; do
  [[ -f $test ]] || continue
  echo "== $(basename "$test")"
  bash "$test" || status=1
done
exit $status
