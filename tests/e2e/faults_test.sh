#!/usr/bin/env bash
# Faults on disk under Wine, end to end with the real Install.exe: an old
# target held open by another program, a temporary folder that does not exist
# or is not a folder, and one that fills up during extraction (a 128 KiB
# tmpfs). For each: the box or exception report, the exit code, and the files:
# what was written before the fault intact, the file being written as far as
# it got, nothing after it, and no crash.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start install_exe sfxpack
fx="$E2E_WORK/fixtures"
mkdir -p "$fx/files"
i686-w64-mingw32-gcc-posix -O2 -static -mwindows -o "$fx/holder.exe" "$here/fixtures/holder.c"

# A payload of a small file, a large one that does not compress, and one after them.
cd "$fx/files"
head -c 1000 /dev/zero | tr '\0' 'a' >first.txt
head -c 300000 /dev/urandom >big.bin
printf 'after\r\n' >after.txt
"$sfxpack" pack -o "$fx/three.exe" --stub "$install_exe" first.txt big.bin after.txt 2>/dev/null
cd "$E2E_WORK"

close_and_expect_zero() {  # CASE EXE
  e2e_close_app "$2"
  e2e_wait_exit 60 || true
  e2e_check_eq "$1: exit code after Close" 0 "$E2E_EXIT"
  e2e_check_eq "$1: nothing started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_assert_no_crash "$1"
}

# ---------------------------------------------------------------- held open by another program
e2e_new_prefix held
temp=$(e2e_temp_dir)
temp_win=$(e2e_temp_win)
cp "$fx/holder.exe" "$fx/three.exe" "$E2E_CASE_DIR/"
(e2e_wine "$E2E_CASE_DIR/holder.exe" "${temp_win}big.bin" "${temp_win}held.ready" "${temp_win}held.release" &)
e2e_wait_file "${temp}held.ready" 30 || true
e2e_run_traced "$E2E_CASE_DIR/three.exe"
if wid=$(e2e_wait_window "Moranvista Install Wizard" 60); then e2e_press_ok "$wid"; else e2e_fail "held: the box appears"; fi
e2e_wait_exit 60 || true
e2e_check_eq "held: exit code" 0 "$E2E_EXIT"
e2e_check_eq "held: box text" "$(printf 'Could not extract files needed to setup the application.\r\nReason: File "%sbig.bin" already exists.\r\nPlease remove all files inside your temp folder and try again.\r\n\r\n' "$temp_win")" "$(e2e_box_text 1)"
e2e_check_eq "held: box flags" 00011010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
e2e_check_same_files "held: the file before it stays" "$fx/files/first.txt" "${temp}first.txt"
e2e_check "held: no later file" test ! -e "${temp}after.txt"
e2e_check_eq "held: setup not started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
e2e_assert_no_crash "held"
: >"${temp}held.release"

# ---------------------------------------------------------------- the temporary folder does not exist
e2e_new_prefix nofolder
e2e_set_tmp 'C:\nosuchdir'
cp "$fx/three.exe" "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/three.exe"
e2e_press_ok_on_report three 60 || e2e_fail "the exception box appears"
e2e_check_eq "nofolder: the open names the target" \
  'Error reading FileSource1.FileData: Cannot open file C:\nosuchdir\first.txt.' "$(e2e_box_text 1)"
e2e_check "nofolder: nothing created" test ! -e "$E2E_CASE_DIR/prefix/drive_c/nosuchdir"
close_and_expect_zero nofolder three.exe

# ---------------------------------------------------------------- the temporary folder is a file
e2e_new_prefix notafolder
printf 'x' >"$E2E_CASE_DIR/prefix/drive_c/afile"
e2e_set_tmp 'C:\afile'
cp "$fx/three.exe" "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/three.exe"
e2e_press_ok_on_report three 60 || e2e_fail "the exception box appears"
e2e_check_eq "notafolder: the open fails" \
  'Error reading FileSource1.FileData: Cannot open file C:\afile\first.txt.' "$(e2e_box_text 1)"
e2e_check_file_eq "notafolder: the file is untouched" "$E2E_CASE_DIR/prefix/drive_c/afile" x
close_and_expect_zero notafolder three.exe

# ---------------------------------------------------------------- the disk fills up
# Once with a small payload, and once with a file large enough to be expanded
# on several threads and written on another (a compressed FileData of more
# than 2 MB): the same box and the same files either way.
seq 1 800000 >"$fx/files/large.txt"
(cd "$fx/files" && "$sfxpack" pack -o "$fx/large.exe" --stub "$install_exe" first.txt large.txt after.txt 2>/dev/null)
full_disk() {  # CASE EXE TMPFS-SIZE BIG-FILE
  local name=$1 exe=$2 size=$3 big=$4
  local full="$E2E_WORK/$name"
  mkdir -p "$full"
  if mount -t tmpfs -o size="$size" tmpfs "$full" 2>/dev/null; then
    e2e_on_exit "umount '$full' 2>/dev/null || true"
    e2e_new_prefix "$name"
    e2e_map_drive t "$full"
    e2e_set_tmp 'T:\'
    cp "$fx/$exe.exe" "$E2E_CASE_DIR/"
    e2e_run_traced "$E2E_CASE_DIR/$exe.exe"
    e2e_press_ok_on_report "$exe" 60 || e2e_fail "the exception box appears"
    e2e_check_eq "$name: the write fails" \
      'Error reading FileSource2.FileData: Stream write error.' "$(e2e_box_text 1)"
    e2e_check_same_files "$name: the file before it is intact" "$fx/files/first.txt" "$full/first.txt"
    local got whole
    got=$(stat -c %s "$full/$big" 2>/dev/null || echo 0)
    whole=$(stat -c %s "$fx/files/$big")
    e2e_check "$name: the file being written is as far as it got" test "$got" -gt 0 -a "$got" -lt "$whole"
    e2e_check "$name: ... and holds the file's first bytes" cmp -s -n "$got" "$full/$big" "$fx/files/$big"
    e2e_check "$name: nothing after it" test ! -e "$full/after.txt"
    close_and_expect_zero "$name" "$exe.exe"
    umount "$full" 2>/dev/null || true
  else
    echo "faults_test: cannot mount a tmpfs here; the disk-full case $name is skipped" >&2
  fi
}
full_disk full three 128k big.bin
full_disk fullahead large 2m large.txt

# A Setup.exe that is no program: the start fails, and the box gives the
# system's reason for this start, its insert filled with the setup path.
e2e_new_prefix notaprogram
temp_win=$(e2e_temp_win)
mkdir -p "$fx/notaprogram"
printf 'not a program\r\n' >"$fx/notaprogram/Setup.exe"
(cd "$fx/notaprogram" && "$sfxpack" pack -o "$fx/notaprogram.exe" --stub "$install_exe" Setup.exe 2>/dev/null)
e2e_run_traced "$fx/notaprogram.exe"
if wid=$(e2e_wait_window "Moranvista Install Wizard" 60); then e2e_press_ok "$wid"; else e2e_fail "notaprogram: the box appears"; fi
e2e_wait_exit 60 || true
e2e_check_eq "notaprogram: exit code" 0 "$E2E_EXIT"
box=$(e2e_box_text 1)
e2e_check_eq "notaprogram: the box's first lines" \
  "$(printf 'Could not start the setup application.\r\nReason: File "%sSetup.exe" could not be started: ' "$temp_win")" \
  "${box:0:$((87 + ${#temp_win}))}"
e2e_check_eq "notaprogram: the reason names the setup path" 2 "$(grep -oF "${temp_win}Setup.exe" <<<"$box" | wc -l)"
e2e_check_eq "notaprogram: no insert left in the reason" "" "$(grep -o '%[1-9]' <<<"$box" || true)"
e2e_assert_no_crash "notaprogram"

e2e_summary
