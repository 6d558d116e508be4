#!/usr/bin/env bash
# Installers made by sfxpack: packed on Linux and by sfxpack.exe under Wine
# (the same bytes), run under Wine (every file byte for byte, Setup.exe
# started), and signed with osslsigncode (verifies; fails once a payload byte
# is changed). Needs out/ from scripts/build.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start sfxpack sfxpack_exe setup_exe
files="$E2E_WORK/files"
mkdir -p "$files"
cd "$files"
cp "$setup_exe" Setup.exe
head -c 200000 /dev/urandom >random.bin
seq 1 20000 >numbers.txt
head -c 70000 /dev/zero >zeros.raw
: >empty.txt
list=(Setup.exe random.bin numbers.txt zeros.raw empty.txt)

"$sfxpack" pack -o "$E2E_WORK/linux.exe" --raw zeros.raw --as numbers.txt=Numbers.txt "${list[@]}"
e2e_check "pack on Linux" test -s "$E2E_WORK/linux.exe"

# ---------------------------------------------------------------- sfxpack.exe under Wine
e2e_new_prefix windows-tool
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o windows.exe --raw zeros.raw --as numbers.txt=Numbers.txt "${list[@]}")
e2e_check_same_files "sfxpack.exe under Wine packs the same bytes as sfxpack on Linux" \
  "$E2E_WORK/linux.exe" "$files/windows.exe"
rm -f "$files/windows.exe"
# Wildcards are expanded as Windows programs expand them, in whatever order
# the folder lists its files.
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o wild.exe "*.txt" "Setup.*")
e2e_check_eq "sfxpack.exe expands wildcards" "Setup.exe empty.txt numbers.txt" \
  "$("$sfxpack" list "$files/wild.exe" | awk '/^FileSource/ {print $2}' | LC_ALL=C sort | xargs)"
rm -f "$files/wild.exe"
# The launch options: the same record and manifest from both tools.
launch=(--private --wait --cleanup --silent --admin --pass-args --args '/S "C:\Program Files\a b"' --run setup.exe)
"$sfxpack" pack -q -o "$E2E_WORK/linux-launch.exe" "${launch[@]}" "${list[@]}"
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o windows-launch.exe "${launch[@]}" "${list[@]}")
e2e_check_same_files "sfxpack.exe takes the launch options as sfxpack does" \
  "$E2E_WORK/linux-launch.exe" "$files/windows-launch.exe"
rm -f "$files/windows-launch.exe"
# Windows programs are asked for their help with /? (and often -?).
for ask in "/?" "-?"; do
  help=$(cd "$files" && WINEDEBUG=-all wine "$sfxpack_exe" "$ask" </dev/null 2>>"$E2E_CASE_DIR/wine.log" | head -1 | tr -d '\r')
  e2e_check_eq "sfxpack.exe $ask prints the help" \
    "sfxpack: builds self-extracting installers for 32-bit Windows from your files," "$help"
done

# A second pack over the first replaces it through the part file, and
# leaves none; one killed while it writes leaves neither a part file nor
# damage to the installer it was replacing.
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o windows.exe --raw zeros.raw --as numbers.txt=Numbers.txt "${list[@]}")
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o windows.exe --raw zeros.raw --as numbers.txt=Numbers.txt "${list[@]}")
e2e_check_same_files "sfxpack.exe packs over an installer" "$E2E_WORK/linux.exe" "$files/windows.exe"
e2e_check_eq "... and leaves no part file" "" "$(cd "$files" && ls -a | grep -F sfxpack-part || true)"
head -c 80000000 /dev/urandom >"$files/big.bin"
(cd "$files" && WINEDEBUG=-all wine "$sfxpack_exe" pack -o windows.exe big.bin Setup.exe </dev/null >/dev/null 2>&1 &)
e2e_wait_file "$files/windows.exe.sfxpack-part" 60 || true
pid=$(e2e_unix_pids sfxpack.exe | head -1)
[[ -n $pid ]] && kill -KILL "$pid"
e2e_wait_proc_gone sfxpack.exe 30 || true
for ((t = 0; t < 100; t++)); do [[ -e $files/windows.exe.sfxpack-part ]] || break; sleep 0.1; done
e2e_check "sfxpack.exe killed while it packs: no part file left" test ! -e "$files/windows.exe.sfxpack-part"
e2e_check_same_files "... and the installer it was replacing intact" "$E2E_WORK/linux.exe" "$files/windows.exe"
rm -f "$files/windows.exe" "$files/big.bin"

# ---------------------------------------------------------------- the packed installer runs
e2e_new_prefix packed
cp "$E2E_WORK/linux.exe" "$E2E_CASE_DIR/MyProduct-Setup.exe"
e2e_run_traced "$E2E_CASE_DIR/MyProduct-Setup.exe"
e2e_wait_exit 60 || true
e2e_check_eq "packed: exit code" 0 "$E2E_EXIT"
temp=$(e2e_temp_dir)
e2e_wait_file "${temp}setup-ran.txt" 30 || true
for f in Setup.exe random.bin zeros.raw empty.txt; do
  e2e_check_same_files "packed: $f byte for byte" "$files/$f" "$temp$f"
done
e2e_check_same_files "packed: numbers.txt as Numbers.txt" "$files/numbers.txt" "${temp}Numbers.txt"
e2e_check "packed: Setup.exe was started" test -f "${temp}setup-ran.txt"
e2e_assert_no_crash "packed"

# ---------------------------------------------------------------- signing
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  pki="$E2E_WORK/pki"
  mkdir -p "$pki"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away Test CA" \
    -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Throw-away Code Signer" \
    -keyout "$pki/signer.key" -out "$pki/signer.csr" 2>/dev/null
  printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n' >"$pki/ext.cnf"
  openssl x509 -req -in "$pki/signer.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
    -days 2 -extfile "$pki/ext.cnf" -out "$pki/signer.pem" 2>/dev/null
  osslsigncode sign -certs "$pki/signer.pem" -key "$pki/signer.key" -n "My Product" \
    -in "$E2E_WORK/linux.exe" -out "$E2E_WORK/signed.exe" >/dev/null
  quietly() { "$@" >/dev/null 2>&1; }
  e2e_check "signing: osslsigncode verify passes" \
    quietly osslsigncode verify -CAfile "$pki/ca.pem" -in "$E2E_WORK/signed.exe"
  # One byte of the payload changed: the signature no longer matches.
  offset=$(grep -obUaP 'PMCS10' "$E2E_WORK/signed.exe" | head -1 | cut -d: -f1)
  cp "$E2E_WORK/signed.exe" "$E2E_WORK/tampered.exe"
  printf '\x58' | dd of="$E2E_WORK/tampered.exe" bs=1 seek=$((offset + 20)) conv=notrunc 2>/dev/null
  if osslsigncode verify -CAfile "$pki/ca.pem" -in "$E2E_WORK/tampered.exe" >/dev/null 2>&1; then
    e2e_fail "signing: verify fails after one payload byte changed"
  else
    e2e_pass "signing: verify fails after one payload byte changed"
  fi
  # A signed installer still reads: the payload is where the stub looks for it.
  e2e_check "signing: the signed installer verifies with sfxpack" quietly "$sfxpack" verify "$E2E_WORK/signed.exe"
fi

e2e_summary
