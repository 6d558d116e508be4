#!/usr/bin/env bash
# A damaged installer under Wine: one byte changed in stored data, in
# compressed data, in the name a file is extracted as and in the checksum
# record. Each is caught by the stub (the damaged box, no Setup.exe, exit
# code 1, the damaged file deleted), by `sfxpack verify` and by `sfxpack
# extract` (exit 1, naming the file). A byte changed in a property that
# changes nothing the stub writes is caught by verify only; the stub and
# extract run as usual. The intact installer, and the demo one that carries
# no record, run as before. Damaged status windows end too.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start install_exe setup_exe sfxpack
fx="$E2E_WORK/fixtures"
mkdir -p "$fx/files"
cd "$fx/files"
printf 'read me\r\n%.0s' $(seq 200) >readme.txt
head -c 40000 /dev/urandom >noise.bin
cp "$setup_exe" Setup.exe
"$sfxpack" pack -o "$fx/good.exe" --raw noise.bin readme.txt noise.bin Setup.exe 2>/dev/null
"$sfxpack" resource get "$fx/good.exe" TFRMFILES "$fx/payload.bin"
"$sfxpack" resource get "$fx/good.exe" TFRMFILESCRC "$fx/record.bin"

# The damaged copies: CASE -> one byte flipped at a place found in the file
# (the payload and the record are found by their bytes; inside the payload
# by the bytes around the place). DAMAGED names the file the stub deletes,
# or "-" where the damage is the installer's as a whole.
python3 - "$fx" <<'PY'
import os, sys
fx = sys.argv[1]
exe = open(os.path.join(fx, "good.exe"), "rb").read()
payload = open(os.path.join(fx, "payload.bin"), "rb").read()
record = open(os.path.join(fx, "record.bin"), "rb").read()
p, r = exe.index(payload), exe.index(record)
raw = payload.index(b"\x08FileData") + 9 + 5 + 4  # tag, length, the size field
setup = payload.rindex(b"PMCS10")
places = {
    "stored": p + raw + 20000,                        # inside noise.bin's bytes
    "compressed": p + setup + 10 + 4 + 3000,          # inside Setup.exe's first block
    "name": p + payload.index(b"\x11ExtractedFileName\x06\x09noise.bin") + 28,  # noise.bin -> noise.bio
    "property": p + payload.index(b"\x03Top\x02") + 5,  # FileSource1's Top
    "record": r + 28 + 12 + 4,                        # the CRC-32 of noise.bin
}
for case, at in places.items():
    mutant = bytearray(exe)
    mutant[at] ^= 0x01
    open(os.path.join(fx, case + ".exe"), "wb").write(mutant)
PY
cd "$E2E_WORK"

title="Moranvista Install Wizard"
damaged_box() {  # WHAT: the second line of the box
  printf 'The installer is damaged and must be downloaded again.\r\n%s\r\n\r\n' "$1"
}

# case | the second line of the box (%T: the temporary folder) | the deleted file | verify's and extract's message
cases=(
  "stored|Reason: File \"%Tnoise.bin\" is not as it was packed.|noise.bin|noise.bin"
  "compressed|Reason: File \"%TSetup.exe\" is not as it was packed.|Setup.exe|Setup.exe"
  "name|Reason: File \"%Tnoise.bio\" is not as it was packed.|noise.bio|noise.bio"
  "record|Reason: \"record.exe\" does not match its checksums.|-|checksum record is damaged"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case line2 deleted hint <<<"$row"
  e2e_new_prefix "$case"
  temp_win=$(e2e_temp_win)
  temp_dir=$(e2e_temp_dir)
  cp "$fx/$case.exe" "$E2E_CASE_DIR/"
  e2e_run_traced "$E2E_CASE_DIR/$case.exe"
  if wid=$(e2e_wait_window "$title" 60); then e2e_press_ok "$wid"; else e2e_fail "$case: the box appears"; fi
  e2e_wait_exit 60 || true
  e2e_check_eq "$case: exit code" 1 "$E2E_EXIT"
  e2e_check_eq "$case: box text" "$(damaged_box "${line2//%T/$temp_win}")" "$(e2e_box_text 1)"
  e2e_check_eq "$case: box flags" 00011010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
  e2e_check_eq "$case: one box" 1 "$(e2e_call_count user32.MessageBoxA)"
  e2e_check_eq "$case: Setup.exe not started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  [[ $deleted == - ]] || e2e_check "$case: the damaged $deleted is deleted" test ! -e "$temp_dir$deleted"
  e2e_assert_no_crash "$case"

  verify=$("$sfxpack" verify "$fx/$case.exe" 2>&1) && code=0 || code=$?
  e2e_check_eq "$case: verify fails" 1 "$code"
  e2e_check "$case: verify says what ($verify)" grep -q "$hint" <<<"$verify"
  mkdir -p "$fx/out-$case"
  extract=$("$sfxpack" extract "$fx/$case.exe" -d "$fx/out-$case" 2>&1) && code=0 || code=$?
  e2e_check_eq "$case: extract fails" 1 "$code"
  e2e_check "$case: extract says what ($extract)" grep -q "$hint" <<<"$extract"
  [[ $deleted == - ]] || e2e_check "$case: extract leaves no damaged $deleted" test ! -e "$fx/out-$case/$deleted"
done

# ---------------------------------------------------------------- a property the stub does not depend on
e2e_new_prefix property
cp "$fx/property.exe" "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/property.exe"
e2e_wait_exit 60 || true
e2e_check_eq "property: exit code" 0 "$E2E_EXIT"
e2e_check_eq "property: Setup.exe started" "$(e2e_temp_win)Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3)"
verify=$("$sfxpack" verify "$fx/property.exe" 2>&1) && code=0 || code=$?
e2e_check_eq "property: verify finds it" \
  "1 sfxpack: $fx/property.exe is damaged: the payload does not match its checksum record" "$code $verify"
mkdir -p "$fx/out-property"
"$sfxpack" extract "$fx/property.exe" -d "$fx/out-property" 2>/dev/null && code=0 || code=$?
e2e_check_eq "property: extract writes what the stub writes" 0 "$code"
e2e_check_same_files "property: noise.bin as packed" "$fx/files/noise.bin" "$fx/out-property/noise.bin"

# ---------------------------------------------------------------- damaged status windows
# Panels inside panels, each given Align twice, and a panel opened again
# inside its own panel: one shows and runs as usual, the other fails start-up
# with its error; neither spins.
for form in nested-panels-aligned-twice panel-reopened-inside-its-own-panel; do
  "$sfxpack" resource set "$fx/good.exe" TFORM1 "$root/fuzz/corpus/form_reader/$form.bin" -o "$fx/$form.exe"
  e2e_new_prefix "$form"
  cp "$fx/$form.exe" "$E2E_CASE_DIR/"
  e2e_run_traced "$E2E_CASE_DIR/$form.exe"
  if [[ $form == nested* ]]; then
    e2e_wait_exit 60 || true
    e2e_check_eq "$form: exit code" 0 "$E2E_EXIT"
    e2e_check_eq "$form: Setup.exe started" "$(e2e_temp_win)Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3)"
  else
    if wid=$(e2e_wait_window "Application Error" 60); then e2e_press_ok "$wid"; else e2e_fail "$form: the box appears"; fi
    e2e_wait_exit 60 || true
    e2e_check_eq "$form: exit code" 1 "$E2E_EXIT"
    e2e_check "$form: the box names the error" grep -qE \
      "^Exception EInvalidOperation in module $form\.exe at [0-9A-F]{8}\." <<<"$(e2e_box_text 1)"
    e2e_check_eq "$form: its message" "A control cannot have itself as its parent." "$(e2e_box_text 1 | tail -1)"
  fi
  e2e_assert_no_crash "$form"
done

# ---------------------------------------------------------------- intact, and without a record
verify=$("$sfxpack" verify "$fx/good.exe" 2>&1) && code=0 || code=$?
e2e_check_eq "intact: verify" "0 OK: 3 files, 86,344 bytes, all of them extract and match their checksums
not signed" "$code $verify"
verify=$("$sfxpack" verify "$install_exe" 2>&1) && code=0 || code=$?
e2e_check_eq "no record: verify says what it could check" \
  "0 note: no checksum record; only that the data decodes could be checked, not that it is intact" \
  "$code $(grep '^note: no checksum' <<<"$verify")"
for case in good Install; do
  e2e_new_prefix "run-$case"
  exe="$fx/good.exe"; [[ $case == Install ]] && exe=$install_exe
  cp "$exe" "$E2E_CASE_DIR/$case.exe"
  e2e_run_traced "$E2E_CASE_DIR/$case.exe"
  e2e_wait_exit 60 || true
  e2e_check_eq "$case: exit code" 0 "$E2E_EXIT"
  e2e_check_eq "$case: no box" 0 "$(e2e_call_count user32.MessageBoxA)"
  e2e_check_eq "$case: Setup.exe started" "$(e2e_temp_win)Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3)"
  [[ $case == Install ]] ||
    e2e_check_same_files "intact: noise.bin extracted byte for byte" "$fx/files/noise.bin" "$(e2e_temp_dir)noise.bin"
  e2e_assert_no_crash "$case"
done

e2e_summary
