#!/usr/bin/env bash
# pack's launch options: the record each writes (read back byte for byte),
# what list, list --json, verify and dump say of it, what is refused with
# one line, the manifest of --admin, and resource set keeping the record
# only where it still holds.
# Usage: launch_test.sh SFXPACK STUB.exe
set -uo pipefail
# shellcheck source=tests/cli/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
cli_start "$@"

record() {  # INSTALLER: its launch record in hex, "none" without one
  if "$sfxpack" resource get "$1" TFRMFILESRUN r.bin 2>/dev/null; then od -An -tx1 -v r.bin | tr -d ' \n'; else echo none; fi
}
manifest_level() { wrestool --raw -x -t 24 "$1" | grep -o 'level="[A-Za-z]*"'; }

windows_program >Setup.exe
printf 'x' >product.msi
printf 'y' >go.cmd

# ---------------------------------------------------------------- the records
# WHAT | OPTIONS | the record's bytes before its CRC-32 (hex)
while IFS='|' read -r what options bytes; do
  # shellcheck disable=SC2086
  eval "set -- $options"
  run pack -q -o i.exe --stub "$stub" "$@" Setup.exe product.msi go.cmd
  check "$what: pack" 0 "$code"
  got=$(record i.exe)
  if [[ $bytes == none ]]; then
    check "$what: no record" none "$got"
  else
    check "$what: the record" "$bytes" "${got:0:${#bytes}}"
    check "$what: the record's CRC-32" "$(python3 -c "import zlib,sys; print(zlib.crc32(bytes.fromhex('$bytes')).to_bytes(4,'little').hex())")" "${got:${#bytes}}"
  fi
  run verify i.exe
  check "$what: verify" 0 "$code"
done <<'EOF_CASES'
no option: no record||none
--run Setup.exe alone is the default| --run setup.exe|none
private and wait| --private --wait|53465852010005000900000053657475702e657865
the carried spelling of --run, arguments as typed| --run PRODUCT.MSI --args '/qn /l*v "C:\my log.txt"'|53465852010000000b00180070726f647563742e6d73692f716e202f6c2a762022433a5c6d79206c6f672e74787422
every flag| --private --pass-args --wait --cleanup --silent --admin --run go.cmd --args=-x|5346585201003f0006000200676f2e636d642d78
arguments in the names' code page| --codepage 1250 --args 'čaj'|53465852010000000900030053657475702e657865e8616a
EOF_CASES

# ---------------------------------------------------------------- what the read commands say
run pack -q -o all.exe --stub "$stub" --private --wait --cleanup --silent --pass-args --admin --args '/S "a b" café' \
  Setup.exe product.msi go.cmd
line='starts Setup.exe /S "a b" café [and the installer'"'"'s own arguments] in a private folder, waits for it and ends with its exit code, then removes what it extracted; no window, failures to its log; as administrator'
run list all.exe
check "list: the last line says how it starts its program" "$line" "$(tail -1 <<<"$out")"
run verify all.exe
check "verify: the same line" "$line" "$(tail -1 <<<"$out")"
run list --json all.exe
check "list --json: the launch member" \
  ', "launch": {"program": "Setup.exe", "arguments": "/S \"a b\" café", "startsWith": "program", "privateFolder": true, "passArgs": true, "wait": true, "cleanup": true, "silent": true, "admin": true}}' \
  "$(tail -1 <<<"$out" | sed 's/^.*"texts": {}//')"
run dump --resource TFRMFILESRUN all.exe
check "dump --resource TFRMFILESRUN" 'run = Setup.exe
args = /S "a b" café
starts with = program
private = yes
pass-args = yes
wait = yes
cleanup = yes
silent = yes
admin = yes' "$out"
run dump all.exe
check "dump: the form on stdout, the hand-over on stderr" \
  "sfxpack: the installer $line (dump --resource TFRMFILESRUN shows the record)" "$err"
check "dump: the form is the payload's" "$("$sfxpack" dump all.exe 2>/dev/null | head -1)" "object FrmFiles: TFrmFiles"
run pack -q -o m.exe --stub "$stub" --run product.msi --args /qn --wait Setup.exe product.msi
run list m.exe
check "list: an MSI starts through msiexec" "starts msiexec /i product.msi /qn in the temporary folder, waits for it and ends with its exit code" "$(tail -1 <<<"$out")"
run list --json m.exe
check "list --json: startsWith msiexec" 1 "$(grep -c '"startsWith": "msiexec"' <<<"$out")"
"$sfxpack" pack -q -o plain.exe --stub "$stub" Setup.exe
run list plain.exe
check "list without a record: no launch line" "1 file, 184 bytes, stored in 53 bytes (28.8%)" "$(tail -1 <<<"$out")"

# ---------------------------------------------------------------- --admin
check "--admin: the manifest asks for administrator rights" 'level="requireAdministrator"' "$(manifest_level all.exe)"
check "without --admin: as the invoker" 'level="asInvoker"' "$(manifest_level m.exe)"

# ---------------------------------------------------------------- refused, one line, nothing written
while IFS='|' read -r what options message; do
  rm -f bad.exe
  eval "set -- $options"
  run pack -o bad.exe --stub "$stub" "$@" Setup.exe go.cmd
  check "$what: exit code" 1 "$code"
  check "$what: the message" "sfxpack: $message" "$err"
  check "$what: nothing written" no "$([[ -e bad.exe ]] && echo yes || echo no)"
done <<'EOF_REFUSED'
--run of a file not carried| --run other.exe|--run other.exe: no file is extracted under that name (--as gives a file another)
--cleanup without --wait| --cleanup|--cleanup needs --wait: what was extracted can go only once the program has ended
arguments the code page cannot hold| --args 'Жук'|--args: "Жук" cannot be written in Windows-1252 (the code page of the names and texts; --codepage chooses another)
EOF_REFUSED
run pack -o bad.exe --stub "$stub" --args "$(head -c 8192 /dev/zero | tr '\0' a)" Setup.exe
check "arguments too long: refused" "sfxpack: --args: 8192 characters, where a command line leaves room for 8191" "$err"

# ---------------------------------------------------------------- the private folder's longer path
long=$(printf 'n%.0s' $(seq 185)).txt
printf 'z' >"$long"
run pack -o l.exe --stub "$stub" --private Setup.exe "$long"
check "--private: a name that fits only without the private folder is warned of" 1 \
  "$(grep -c 'in the private folder (21 more) under the temporary folder it may not fit' <<<"$err")"
run pack -o l.exe --stub "$stub" Setup.exe "$long"
check "without --private: no warning" "sfxpack: wrote l.exe" "${out%% (*}$err"

# ---------------------------------------------------------------- resource set
"$sfxpack" payload -q -o keeps.bin Setup.exe go.cmd
"$sfxpack" payload -q -o drops.bin product.msi
run resource set all.exe TFRMFILES keeps.bin -o kept.exe
check "resource set: a payload that carries the program keeps the record" "$(record all.exe)" "$(record kept.exe)"
check "resource set: no note then" "" "$err"
run resource set all.exe TFRMFILES drops.bin -o dropped.exe
check "resource set: a payload without the program loses the record" none "$(record dropped.exe)"
check "resource set: and says so" "sfxpack: note: the new payload carries no Setup.exe: the launch record (TFRMFILESRUN) is removed with it; the installer starts Setup.exe in the temporary folder" "$err"
printf 'SFXR-damaged' >bad.bin
run resource set plain.exe TFRMFILESRUN bad.bin -o x.exe
check "resource set of a damaged record: refused" "1 sfxpack: bad.bin: The launch record is damaged" "$code $err"

# ---------------------------------------------------------------- verify
run pack -q -o norun.exe --stub "$stub" --run go.cmd Setup.exe go.cmd
"$sfxpack" resource get norun.exe TFRMFILESRUN run.bin
"$sfxpack" pack -q -o base.exe --stub "$stub" Setup.exe
"$sfxpack" resource set base.exe TFRMFILESRUN run.bin -o orphan.exe
run verify orphan.exe
check "verify: the program to run is not carried: refused" \
  '1 sfxpack: Could not find the setup the application. Reason: File "<temporary folder>\go.cmd" not present. Please remove all files inside your temp folder and try again.' \
  "$code $err"
run list --json orphan.exe
check "list --json names the program to run" 1 "$(grep -c '"program": "go.cmd"' <<<"$out")"

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
