#!/usr/bin/env bash
# A large payload under Wine: 300 MB in all, one file of 150 MB, packed by
# sfxpack and extracted byte for byte by the 32-bit installer; and sfxpack's
# refusal of a file the installer could not hold.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start sfxpack
files="$E2E_WORK/files"
mkdir -p "$files"
cd "$files"
cp "$root/out/win32/Setup.exe" .
# One file of 150 MB and 15 of 10 MB, of noise: the installer is as large as
# what it carries.
head -c 150000000 /dev/urandom >big.bin
for i in $(seq 1 15); do head -c 10000000 /dev/urandom >"part$i.bin"; done
"$sfxpack" pack -o "$E2E_WORK/large.exe" Setup.exe big.bin part*.bin
e2e_check "pack: a 300 MB installer" test "$(stat -c %s "$E2E_WORK/large.exe")" -gt 300000000

e2e_new_prefix large
cp "$E2E_WORK/large.exe" "$E2E_CASE_DIR/"
rm -f "$E2E_WORK/large.exe"
e2e_run_traced "$E2E_CASE_DIR/large.exe"
e2e_wait_exit 600 || true
e2e_check_eq "large: exit code" 0 "$E2E_EXIT"
temp=$(e2e_temp_dir)
for f in Setup.exe big.bin part*.bin; do
  cmp -s "$f" "$temp$f" || e2e_fail "large: $f byte for byte"
done
e2e_pass "large: every file compared"
e2e_wait_file "${temp}setup-ran.txt" 60 || true
e2e_assert_no_crash "large"
rm -rf "$temp"/*

# More than one carried file can hold: refused before anything is written.
truncate -s 600M "$E2E_WORK/huge.bin"
if "$sfxpack" pack -o "$E2E_WORK/huge.exe" Setup.exe "$E2E_WORK/huge.bin" 2>"$E2E_WORK/huge.err"; then
  e2e_fail "pack refuses a 600 MB file"
else
  e2e_check_eq "pack refuses a 600 MB file" \
    "sfxpack: $E2E_WORK/huge.bin is 629,145,600 bytes: an installer can carry files of at most 512 MiB each" \
    "$(cat "$E2E_WORK/huge.err")"
fi
e2e_check "nothing written for a refused pack" test ! -e "$E2E_WORK/huge.exe"

e2e_summary
