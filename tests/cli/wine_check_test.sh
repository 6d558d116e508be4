#!/usr/bin/env bash
# scripts/wine-check with a stand-in for wine on PATH: it tells a machine whose
# kernel runs no 32-bit programs (exit 3, which scripts/test skips the Wine
# steps on) from a Wine that fails otherwise (exit 1), and says why.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/cli/check.sh
source "$here/check.sh"
wine_check=$here/../../scripts/wine-check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | the stand-in's shell code | exit code | a line the message must hold ("" for no message)
while IFS='|' read -r name body code line; do
  printf '#!/bin/sh\n%s\n' "$body" >"$work/wine"
  chmod +x "$work/wine"
  PATH="$work:$PATH" bash "$wine_check" 2>"$work/err"
  check "$name: exit code" "$code" $?
  if [[ -n $line ]]; then
    check "$name: says" 1 "$(grep -cF -- "$line" "$work/err")"
    check "$name: names what needs no Wine" 1 "$(grep -cF 'ctest --preset host' "$work/err")"
  else
    check "$name: says nothing" "" "$(cat "$work/err")"
  fi
done <<'CASES'
Wine starts|echo wine-8.0; exit 0|0|
the kernel refuses 32-bit programs|echo "/usr/bin/wine: 40: exec: /usr/lib/wine/wine: Exec format error" >&2; exit 126|3|it needs a kernel with IA32 emulation
Wine is broken otherwise|echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 1|1|Wine cannot start on this machine: wine: could not load kernel32.dll, status c0000135
Wine fails without a word|exit 127|1|Wine cannot start on this machine
CASES

echo "wine_check_test: $passed passed, $failed failed"
((failed == 0))
