#!/usr/bin/env bash
# The real Install.exe under Wine inside Xvfb, read from outside: the calls it
# makes (relay trace), the boxes it shows, the files it writes, its exit code
# and its window on screen. Needs out/ from scripts/build.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start install_exe sfxpack
fixtures="$E2E_WORK/fixtures"
mkdir -p "$fixtures"

title="Moranvista Install Wizard"

# ---------------------------------------------------------------- fixtures

# Our own installers from the demo stub: a text file only (no Setup.exe), a
# payload whose second source has an unknown property, and one with a
# compressed value cut short.
printf 'hello from the payload\r\n' >"$fixtures/hello.txt"
(cd "$fixtures" && "$sfxpack" pack -o nosetup.exe --stub "$install_exe" hello.txt 2>/dev/null)
"$sfxpack" resource get "$install_exe" TFRMFILES "$fixtures/demo.payload"
"$sfxpack" dump "$fixtures/demo.payload" --bytes >"$fixtures/demo.txt"
# The fourth source gets an unknown property before its FileData.
awk '/object FileSource4: TFileSource/ { print; print "    Bogus = 1"; next } { print }' \
  "$fixtures/demo.txt" >"$fixtures/bogus.txt"
"$sfxpack" form "$fixtures/bogus.txt" -o "$fixtures/bogus.payload"
"$sfxpack" resource set "$install_exe" TFRMFILES "$fixtures/bogus.payload" -o "$fixtures/bogus.exe"
# The first source's compressed value cut to half its length.
python3 - "$fixtures/demo.txt" "$fixtures/cut.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
start = text.index("object FileSource1")
block = re.compile(r"FileData = \{([0-9A-F\s]*)\}")
m = block.search(text, start)
digits = re.sub(r"\s", "", m.group(1))
cut = digits[: len(digits) // 4 * 2]
open(sys.argv[2], "w").write(text[: m.start(1)] + cut + text[m.end(1):])
PY
"$sfxpack" form "$fixtures/cut.txt" -o "$fixtures/cut.payload"
"$sfxpack" resource set "$install_exe" TFRMFILES "$fixtures/cut.payload" -o "$fixtures/cut.exe"
printf 'not a component stream' >"$fixtures/damaged.form"
"$sfxpack" resource set "$install_exe" TFORM1 "$fixtures/damaged.form" -o "$fixtures/badform.exe"
# The reference extraction, by the host tool through the same reader and file sources.
mkdir -p "$fixtures/expected"
"$sfxpack" extract "$install_exe" -d "$fixtures/expected" 2>/dev/null

run_case() {  # NAME EXE [ARGS...]: a new prefix, the program started traced
  local name=$1
  shift
  e2e_new_prefix "$name"
  cp "$1" "$E2E_CASE_DIR/"
  local exe="$E2E_CASE_DIR/$(basename "$1")"
  shift
  e2e_run_traced "$exe" "$@"
}

# ---------------------------------------------------------------- the demo installer

e2e_screenshot_at_call shell32.ShellExecuteA "$E2E_WORK/launch.png"
run_case demo "$install_exe" /S --ignored "an argument"
temp_win=$(e2e_temp_win)
temp_dir=$(e2e_temp_dir)
e2e_wait_exit 60 || true
e2e_check_eq "demo: exit code" 0 "$E2E_EXIT"
e2e_wait_file "${temp_dir}setup-ran.txt" 30 || true
for f in "$fixtures/expected"/*; do
  e2e_check_same_files "demo: $(basename "$f") extracted byte for byte" "$f" "$temp_dir$(basename "$f")"
done
e2e_check_eq "demo: 15 files carried" 15 "$(ls "$fixtures/expected" | wc -l)"
setup_record=$(tr -d '\r' <"${temp_dir}setup-ran.txt" 2>/dev/null || true)
e2e_check_eq "demo: Setup.exe ran in the temporary folder" "folder=${temp_win%\\}" "$(grep '^folder=' <<<"$setup_record")"
e2e_check_eq "demo: Setup.exe got no arguments" "argc=0" "$(grep '^argc=' <<<"$setup_record")"
e2e_check_eq "demo: ShellExecuteA once" 1 "$(e2e_call_count shell32.ShellExecuteA)"
e2e_check_eq "demo: ShellExecuteA owner" 00000000 "$(e2e_call_arg shell32.ShellExecuteA 1 1)"
e2e_check_eq "demo: ShellExecuteA verb" open "$(e2e_call_arg shell32.ShellExecuteA 1 2)"
e2e_check_eq "demo: ShellExecuteA file" "${temp_win}Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3)"
e2e_check_eq "demo: ShellExecuteA parameters (empty, not absent)" '""' \
  "$(e2e_calls shell32.ShellExecuteA | head -1 | cut -f4)"
e2e_check_eq "demo: ShellExecuteA folder" "$temp_win" "$(e2e_call_arg shell32.ShellExecuteA 1 5)"
e2e_check_eq "demo: ShellExecuteA show command" 00000005 "$(e2e_call_arg shell32.ShellExecuteA 1 6)"
e2e_check_eq "demo: no message box" 0 "$(e2e_call_count user32.MessageBoxA)"
sequence=$(e2e_call_sequence | grep -E 'UpdateWindow|ShellExecuteA|PostQuitMessage' | uniq | tr '\n' ' ')
e2e_check_eq "demo: the forced repaint, the start of setup, the end request" \
  "user32.updatewindow shell32.shellexecutea user32.postquitmessage " "${sequence,,}"
e2e_wait_screenshot "$E2E_WORK/launch.png" 30 || true
e2e_assert_no_crash "demo"

# ---------------------------------------------------------------- setup missing

check_missing_setup() {  # CASE: the box of a missing Setup.exe, then exit code 0
  local case=$1 wid
  if wid=$(e2e_wait_window "$title" 60); then
    e2e_press_ok "$wid"
    e2e_wait_window_gone "$wid" 30 || true
  else
    e2e_fail "$case: the missing-setup box appears"
  fi
  e2e_wait_exit 60 || true
  e2e_check_eq "$case: exit code" 0 "$E2E_EXIT"
  e2e_check_eq "$case: box text" "$(printf 'Could not find the setup the application.\r\nReason: File "%sSetup.exe" not present.\r\nPlease remove all files inside your temp folder and try again.\r\n\r\n' "$(e2e_temp_win)")" "$(e2e_box_text 1)"
  e2e_check_eq "$case: box owner" 00000000 "$(e2e_call_arg user32.MessageBoxA 1 1)"
  e2e_check_eq "$case: box title" "$title" "$(e2e_call_arg user32.MessageBoxA 1 3)"
  e2e_check_eq "$case: box flags" 00011010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
  e2e_check_eq "$case: nothing started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_assert_no_crash "$case"
}

run_case missing "$fixtures/nosetup.exe"
check_missing_setup missing
e2e_check_same_files "missing: hello.txt extracted" "$fixtures/hello.txt" "$(e2e_temp_dir)hello.txt"

e2e_new_prefix folder
mkdir -p "$(e2e_temp_dir)Setup.exe"
cp "$fixtures/nosetup.exe" "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/nosetup.exe"
check_missing_setup "folder named Setup.exe"

# ---------------------------------------------------------------- start-up failure

run_case badform "$fixtures/badform.exe"
if wid=$(e2e_wait_window "Application Error" 60); then
  e2e_press_ok "$wid"
else
  e2e_fail "badform: the Application Error box appears"
fi
e2e_wait_exit 60 || true
e2e_check_eq "badform: exit code" 1 "$E2E_EXIT"
text=$(e2e_box_text 1)
e2e_check "badform: the box names the class and module" \
  grep -qE '^Exception EReadError in module badform\.exe at [0-9A-F]{8}\.' <<<"$text"
e2e_check_eq "badform: the message with one full stop" "Invalid stream format." "$(tail -1 <<<"$text")"
e2e_check_eq "badform: box flags" 00002010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
e2e_check_eq "badform: no timer run, nothing extracted" 0 "$(e2e_call_count shell32.ShellExecuteA)"
e2e_assert_no_crash "badform"

# ---------------------------------------------------------------- payload failure: stalled until closed

check_stalled() {  # CASE EXE-NAME TITLE
  local case=$1 exe=$2 app_title=$3
  e2e_press_ok_on_report "$app_title" 60 || e2e_fail "$case: the exception box titled $app_title appears"
  e2e_check_eq "$case: exception text" \
    "Error reading FileSource4.Bogus: Property does not exist." "$(e2e_box_text 1)"
  e2e_check_eq "$case: exception box flags" 00000010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
  e2e_check "$case: still running after the box" test "$(e2e_exit_code)" = running
  # The status window stays where it was first shown: centred, 265 x 105, borderless.
  e2e_check "$case: the status window stays, centred on 1024x768" \
    grep -qE '\(has no name\): \("[^"]*" "[^"]*"\)  265x105\+379\+331' <<<"$(xwininfo -root -tree)"
  local f
  for f in ReadMe.txt Setup.exe License.txt; do
    e2e_check_same_files "$case: $f before it stays" "$fixtures/expected/$f" "$(e2e_temp_dir)$f"
  done
  e2e_check "$case: the fourth writes nothing, no later file" test ! -e "$(e2e_temp_dir)welcome.wav" -a ! -e "$(e2e_temp_dir)Logo.bmp"
  e2e_close_app "$exe"
  e2e_wait_exit 60 || true
  e2e_check_eq "$case: exit code after Close" 0 "$E2E_EXIT"
  e2e_check_eq "$case: nothing started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_assert_no_crash "$case"
}

for name in bogus.exe INSTALL.EXE my.setup.exe; do
  e2e_new_prefix "stalled-${name%%.*}"
  cp "$fixtures/bogus.exe" "$E2E_CASE_DIR/$name"
  e2e_run_traced "$E2E_CASE_DIR/$name"
  case $name in
    bogus.exe) app_title=bogus ;;  # the first character stays as it is
    INSTALL.EXE) app_title=Install ;;
    my.setup.exe) app_title=my ;;
  esac
  check_stalled "stalled $name" "$name" "$app_title"
done

# ---------------------------------------------------------------- a compressed value cut short

run_case cut "$fixtures/cut.exe"
e2e_press_ok_on_report cut 60 || e2e_fail "cut: the exception box appears"
e2e_check_eq "cut: exception text" "Error reading FileSource1.FileData: Stream read error." "$(e2e_box_text 1)"
e2e_check "cut: the target stays as far as it got" test -e "$(e2e_temp_dir)ReadMe.txt"
e2e_check "cut: no later file" test ! -e "$(e2e_temp_dir)Setup.exe"
e2e_close_app cut.exe
e2e_wait_exit 60 || true
e2e_check_eq "cut: exit code after Close" 0 "$E2E_EXIT"
e2e_assert_no_crash "cut"

# ---------------------------------------------------------------- an old file that cannot be removed

e2e_new_prefix locked
temp_dir=$(e2e_temp_dir)
printf 'old' >"${temp_dir}License.txt"
e2e_wine attrib +r "$(e2e_temp_win)License.txt"
cp "$install_exe" "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/Install.exe"
if wid=$(e2e_wait_window "$title" 60); then
  e2e_press_ok "$wid"
else
  e2e_fail "locked: the box appears"
fi
e2e_wait_exit 60 || true
e2e_check_eq "locked: exit code" 0 "$E2E_EXIT"
e2e_check_eq "locked: box text" "$(printf 'Could not extract files needed to setup the application.\r\nReason: File "%sLicense.txt" already exists.\r\nPlease remove all files inside your temp folder and try again.\r\n\r\n' "$(e2e_temp_win)")" "$(e2e_box_text 1)"
e2e_check_eq "locked: box flags" 00011010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
e2e_check_file_eq "locked: the old file is untouched" "${temp_dir}License.txt" old
e2e_check_same_files "locked: the files before it stay" "$fixtures/expected/Setup.exe" "${temp_dir}Setup.exe"
e2e_check "locked: no later file" test ! -e "${temp_dir}welcome.wav"
e2e_check_eq "locked: setup not started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
e2e_assert_no_crash "locked"

e2e_summary
