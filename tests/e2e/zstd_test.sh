#!/usr/bin/env bash
# zstd payloads under Wine: `pack --zstd` at every level, run by the zstd stub
# (names, bytes, Setup.exe started) and extracted by `sfxpack extract` (bytes
# and checksums), with raw and zstd files mixed and files that match earlier
# ones; damaged zstd data in the first, a middle and the last compressed file:
# with the checksum record the damaged box, the file deleted, no Setup.exe,
# exit 1; without it the error report of the damaged data. The default stub
# is what pack takes without --zstd.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"

setup_exe="$root/out/win32/Setup.exe"
sfxpack="$root/out/host/sfxpack"
[[ -x $sfxpack && -f $setup_exe ]] || { echo "zstd_test: run scripts/build first" >&2; exit 1; }

e2e_init "${TMPDIR:-/tmp}"
fx="$E2E_WORK/fixtures"
mkdir -p "$fx/files"
cd "$fx/files"
# Compressed: readme.txt, Setup.exe, empty.txt, nums.txt, again.txt (readme.txt
# once more, which the stream finds in its window), last.txt. Raw: noise.bin.
python3 - <<'PY'
import random
rng = random.Random(32)
words = "install setup file folder window message payload stream block".split()
with open("readme.txt", "w", newline="") as f:
    for _ in range(3000):
        f.write(" ".join(rng.choice(words) for _ in range(8)) + "\r\n")
open("again.txt", "wb").write(open("readme.txt", "rb").read())
open("nums.txt", "w").write("".join("%d\n" % (i * 7919 % 100003) for i in range(20000)))
open("empty.txt", "wb").close()
open("last.txt", "w").write("the last file\n" * 500)
open("noise.bin", "wb").write(rng.randbytes(50000))
PY
cp "$setup_exe" Setup.exe
order=(readme.txt Setup.exe empty.txt noise.bin nums.txt again.txt last.txt)
cd "$E2E_WORK"

pack() {  # OUT ARGS...: pack the files in their order, noise.bin raw
  local out=$1
  shift
  (cd "$fx/files" && "$sfxpack" -q pack -o "$out" --raw noise.bin "$@" "${order[@]}")
}
piece_of() {  # EXE NAME: the file offset of NAME's FileData piece and its length
  python3 - "$1" "$2" <<'PY'
import struct, sys
exe = open(sys.argv[1], "rb").read()
name = sys.argv[2].encode()
at = exe.index(b"\x11ExtractedFileName\x06" + bytes([len(name)]) + name)
data = exe.index(b"\x08FileData\x0a", at) + 10
print(data + 4, struct.unpack_from("<i", exe, data)[0])
PY
}
set_bits() {  # IN OUT OFFSET BITS: a copy of IN with BITS set in one byte
  python3 - "$@" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[int(sys.argv[3])] | int(sys.argv[4], 0) != data[int(sys.argv[3])]
data[int(sys.argv[3])] |= int(sys.argv[4], 0)
open(sys.argv[2], "wb").write(data)
PY
}
without_record() {  # IN OUT: the checksum record's resource renamed (same length), so no reader finds it,
  # and the records mark cleared (payload/records_mark.h), as in an installer packed without a record:
  # a marked installer whose record is not found is damaged, not one without a record.
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
name = "TFRMFILESCRC".encode("utf-16-le")
assert data.count(name) == 1 and data[0x28:0x2C] == b"SFXM"
data = bytearray(data.replace(name, "TFRMFILESCRX".encode("utf-16-le")))
data[0x28:0x3C] = bytes(20)
open(sys.argv[2], "wb").write(data)
PY
}
# Runs EXE in a prefix of its own; CASE names the checks.
run_in_prefix() {  # CASE EXE
  e2e_new_prefix "$1"
  cp "$2" "$E2E_CASE_DIR/$1.exe"
  e2e_run_traced "$E2E_CASE_DIR/$1.exe"
}

# ---------------------------------------------------------------- the stubs pack takes
pack "$fx/default.exe"
pack "$fx/zstd.exe" --zstd
default_size=$(stat -c %s "$fx/default.exe")
zstd_size=$(stat -c %s "$fx/zstd.exe")
e2e_check "the zstd installer is smaller ($zstd_size < $default_size)" test "$zstd_size" -lt "$default_size"
e2e_check_eq "no zstd record without --zstd" "" \
  "$("$sfxpack" resource list "$fx/default.exe" | awk '$2 == "TFRMFILESZSTD"')"
e2e_check_eq "the zstd record" "53 46 58 5a 01 00 01 19" \
  "$("$sfxpack" resource get "$fx/zstd.exe" TFRMFILESZSTD - | od -An -tx1 | xargs)"
e2e_check_eq "list --json: the method of each file" "zstd zstd zstd raw zstd zstd zstd" \
  "$("$sfxpack" list --json "$fx/zstd.exe" | sed -n 's/.*"method": "\([a-z0-9]*\)".*/\1/p' | xargs)"
# Without it the empty file goes raw: its PMCS10 stream would not be smaller.
e2e_check_eq "list --json: without --zstd" "lzrw1kh lzrw1kh raw raw lzrw1kh lzrw1kh lzrw1kh" \
  "$("$sfxpack" list --json "$fx/default.exe" | sed -n 's/.*"method": "\([a-z0-9]*\)".*/\1/p' | xargs)"
e2e_check_eq "dump says the files are one zstd stream" \
  "sfxpack: note: the compressed files' FileData are the pieces of one zstd stream (TFRMFILESZSTD)" \
  "$("$sfxpack" dump "$fx/zstd.exe" 2>&1 >/dev/null)"
# The piece of again.txt is small: it is found in the window, in readme.txt.
read -r _ again_length < <(piece_of "$fx/zstd.exe" again.txt)
read -r _ readme_length < <(piece_of "$fx/zstd.exe" readme.txt)
e2e_check "again.txt is coded from readme.txt's history ($again_length bytes, readme.txt $readme_length)" \
  test "$again_length" -lt $((readme_length / 10))
for bad in "--level 23" "--store" "--level 0"; do
  # shellcheck disable=SC2086
  out=$(cd "$fx/files" && "$sfxpack" pack -o "$fx/bad.exe" --zstd $bad readme.txt 2>&1) && code=0 || code=$?
  e2e_check_eq "--zstd $bad is refused as usage" 2 "$code"
done
out=$(cd "$fx/files" && "$sfxpack" pack -o "$fx/bad.exe" --level 12 readme.txt 2>&1) && code=0 || code=$?
e2e_check_eq "--level 12 without --zstd is refused" "2 sfxpack: --level 12: the levels are 1 to 9 (1 to 22 with --zstd)" \
  "$code $(head -n1 <<<"$out")"

# ---------------------------------------------------------------- every level, through the stub and through extract
total=$(python3 -c 'import os, sys; print(f"{sum(os.path.getsize(os.path.join(sys.argv[1], f)) for f in sys.argv[2:]):,}")' \
  "$fx/files" "${order[@]}")
for level in $(seq 1 22); do
  exe="$fx/level$level.exe"
  pack "$exe" --zstd --level "$level"
  out="$fx/out$level"
  "$sfxpack" -q extract "$exe" -d "$out"
  for f in "${order[@]}"; do
    cmp -s "$fx/files/$f" "$out/$f" || e2e_fail "level $level: extract writes $f as packed"
  done
  verify=$("$sfxpack" verify "$exe" 2>&1) && code=0 || code=$?
  e2e_check_eq "level $level: verify" "0 OK: 7 files, $total bytes, all of them extract and match their checksums" \
    "$code $(head -n1 <<<"$verify")"
  run_in_prefix "level$level" "$exe"
  e2e_wait_exit 60 || true
  e2e_check_eq "level $level: exit code" 0 "$E2E_EXIT"
  e2e_check_eq "level $level: no box" 0 "$(e2e_call_count user32.MessageBoxA)"
  e2e_check_eq "level $level: Setup.exe started" "$(e2e_temp_win)Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3)"
  for f in "${order[@]}"; do
    cmp -s "$fx/files/$f" "$(e2e_temp_dir)$f" || e2e_fail "level $level: the stub writes $f as packed"
  done
  e2e_assert_no_crash "level$level"
done
e2e_pass "every level: extract and the stub write every file as packed (unless said above)"
cmp -s "$fx/zstd.exe" "$fx/level19.exe" && e2e_pass "the default level is 19" || e2e_fail "the default level is 19"
pack "$fx/best.exe" --zstd --best
cmp -s "$fx/best.exe" "$fx/level22.exe" && e2e_pass "--best is level 22" || e2e_fail "--best is level 22"

# ---------------------------------------------------------------- damaged zstd data
# In the first compressed file (the frame's magic), a middle one and the last
# (the type of the piece's first block made the reserved one, 3): data zstd
# itself finds damaged, with the record and without it.
title="Moranvista Install Wizard"
damaged_box() {  # FILE (in the temporary folder)
  printf 'The installer is damaged and must be downloaded again.\r\nReason: File "%s" is not as it was packed.\r\n\r\n' "$1"
}
declare -A bits=([readme.txt]=0x01 [nums.txt]=0x06 [last.txt]=0x06)
declare -A source=([readme.txt]=FileSource1 [nums.txt]=FileSource5 [last.txt]=FileSource7)
for f in readme.txt nums.txt last.txt; do
  read -r at _ < <(piece_of "$fx/zstd.exe" "$f")
  case=damaged-${f%.txt}
  set_bits "$fx/zstd.exe" "$fx/$case.exe" "$at" "${bits[$f]}"
  without_record "$fx/$case.exe" "$fx/$case-norecord.exe"

  run_in_prefix "$case" "$fx/$case.exe"
  if wid=$(e2e_wait_window "$title" 60); then e2e_press_ok "$wid"; else e2e_fail "$case: the box appears"; fi
  e2e_wait_exit 60 || true
  e2e_check_eq "$case: exit code" 1 "$E2E_EXIT"
  e2e_check_eq "$case: the damaged box" "$(damaged_box "$(e2e_temp_win)$f")" "$(e2e_box_text 1)"
  e2e_check_eq "$case: Setup.exe not started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_check "$case: $f is deleted" test ! -e "$(e2e_temp_dir)$f"
  e2e_assert_no_crash "$case"
  verify=$("$sfxpack" verify "$fx/$case.exe" 2>&1) && code=0 || code=$?
  e2e_check_eq "$case: verify" "1 sfxpack: $fx/$case.exe is damaged: Error reading ${source[$f]}.FileData: Compressed data is damaged" \
    "$code $verify"
  extract=$("$sfxpack" extract "$fx/$case.exe" -d "$fx/out-$case" 2>&1) && code=0 || code=$?
  e2e_check_eq "$case: extract" "1 sfxpack: $fx/$case.exe is damaged: $f is not as it was packed (deleted); download the installer again" \
    "$code $extract"

  run_in_prefix "$case-norecord" "$fx/$case-norecord.exe"
  e2e_press_ok_on_report "$case-norecord" 60 || e2e_fail "$case-norecord: the exception box appears"
  e2e_check_eq "$case-norecord: the error of the damaged data" \
    "Error reading ${source[$f]}.FileData: Compressed data is damaged." "$(e2e_box_text 1)"
  e2e_close_app "$case-norecord.exe"
  e2e_wait_exit 60 || true
  e2e_check_eq "$case-norecord: exit code after Close" 0 "$E2E_EXIT"
  e2e_check_eq "$case-norecord: Setup.exe not started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_assert_no_crash "$case-norecord"
  verify=$("$sfxpack" verify "$fx/$case-norecord.exe" 2>&1) && code=0 || code=$?
  e2e_check_eq "$case-norecord: verify" "1 sfxpack: Error reading ${source[$f]}.FileData: Compressed data is damaged" \
    "$code $verify"
done

# ---------------------------------------------------------------- the default stub does not read zstd
# A zstd payload on the default stub (through --stub) fails as any data that
# is no PMCS10 stream does: the damaged box naming its first compressed file.
(cd "$fx/files" && "$sfxpack" -q pack -o "$fx/on-default.exe" --stub "$fx/default.exe" --zstd --raw noise.bin "${order[@]}")
run_in_prefix on-default "$fx/on-default.exe"
if wid=$(e2e_wait_window "$title" 60); then e2e_press_ok "$wid"; else e2e_fail "on-default: the box appears"; fi
e2e_wait_exit 60 || true
e2e_check_eq "on-default: exit code" 1 "$E2E_EXIT"
e2e_check_eq "on-default: the damaged box" "$(damaged_box "$(e2e_temp_win)readme.txt")" "$(e2e_box_text 1)"
e2e_check_eq "on-default: Setup.exe not started" 0 "$(e2e_call_count shell32.ShellExecuteA)"

e2e_summary
