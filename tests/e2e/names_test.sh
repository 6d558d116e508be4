#!/usr/bin/env bash
# Carried names under Wine: names Windows would send to a device or write
# under another name are refused by Install.exe before anything of them is
# written, and a non-ASCII name packed on Linux (and the same by sfxpack.exe)
# is written under its own characters. Needs out/ from scripts/build.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start install_exe sfxpack sfxpack_exe setup_exe
files="$E2E_WORK/files"
mkdir -p "$files"
cd "$files"
cp "$setup_exe" Setup.exe
cp "$install_exe" stub.exe
printf 'to a device?\r\n' >hello.txt
printf 'accents\r\n' >'héllo wörld.txt'

# ---------------------------------------------------------------- names the stub refuses
# pack refuses them, so the payloads are made from the text form of a good one.
"$sfxpack" pack -o good.exe --stub stub.exe hello.txt Setup.exe
"$sfxpack" dump --bytes good.exe >good.txt
n=0
for name in NUL 'trail '; do
  n=$((n + 1))
  sed -e "s/ExtractedFileName = 'hello.txt'/ExtractedFileName = '$name'/" good.txt >"bad$n.txt"
  "$sfxpack" form "bad$n.txt" -o "bad$n.bin"
  "$sfxpack" resource set good.exe TFRMFILES "bad$n.bin" -o "bad$n.exe"
  e2e_new_prefix "bad$n"
  cp "bad$n.exe" "$E2E_CASE_DIR/bad$n.exe"
  e2e_run_traced "$E2E_CASE_DIR/bad$n.exe"
  e2e_press_ok_on_report "bad$n" 60 || e2e_fail "\"$name\": the exception box appears"
  e2e_check_eq "\"$name\": refused with the installer's text" \
    "Error reading FileSource1.FileData: The file name \"$name\" is not a plain file name in the temporary folder." \
    "$(e2e_box_text 1)"
  opened=$(e2e_calls kernel32.CreateFileA | grep -ci -e 'NUL' -e 'trail' || true)
  e2e_check_eq "\"$name\": nothing of it opened, no device written" 0 "$opened"
  e2e_check "\"$name\": no file of the name stripped" test ! -e "$(e2e_temp_dir)trail"
  e2e_check_eq "\"$name\": nothing started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_close_app "bad$n.exe"
  e2e_wait_exit 60 || true
  e2e_check_eq "\"$name\": exit code after Close" 0 "$E2E_EXIT"
  e2e_assert_no_crash "\"$name\""
done

# ---------------------------------------------------------------- a non-ASCII name, both builds
"$sfxpack" pack -o "$E2E_WORK/linux.exe" --stub stub.exe 'héllo wörld.txt' Setup.exe
e2e_new_prefix windows-tool
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o windows.exe --stub stub.exe 'héllo wörld.txt' Setup.exe)
e2e_check_same_files "sfxpack.exe under Wine packs the same bytes as sfxpack on Linux" \
  "$E2E_WORK/linux.exe" "$files/windows.exe"
# sfxpack.exe takes its names in UTF-8 through the wide calls, whatever the
# machine's code page (1252 here): a name of another code page is packed,
# listed, printed and extracted under its own characters, as on Linux.
printf 'cyrillic\r\n' >'Жук.txt'
"$sfxpack" pack -o "$E2E_WORK/linux-1251.exe" --stub stub.exe --codepage 1251 'Жук.txt' Setup.exe
(cd "$files" && e2e_wine "$sfxpack_exe" pack -o windows-1251.exe --stub stub.exe --codepage 1251 'Жук.txt' Setup.exe)
e2e_check_same_files "sfxpack.exe packs a name outside the machine's code page as sfxpack on Linux does" \
  "$E2E_WORK/linux-1251.exe" "$files/windows-1251.exe"
wine_out() { (cd "$files" && WINEDEBUG=-all wine "$sfxpack_exe" "$@" </dev/null 2>&1 | tr -d '\r'); }
e2e_check_eq "sfxpack.exe list --json gives the name in UTF-8" \
  "$("$sfxpack" list --json windows-1251.exe)" "$(wine_out list --json windows-1251.exe)"
e2e_check_eq "sfxpack.exe list gives the name in UTF-8" \
  "$("$sfxpack" list windows-1251.exe)" "$(wine_out list windows-1251.exe)"
e2e_check_eq "sfxpack.exe dump gives the name in UTF-8" \
  "$("$sfxpack" dump windows-1251.exe)" "$(wine_out dump windows-1251.exe)"
e2e_check "sfxpack.exe list --json: the name as its characters" grep -qF '"extractedName": "Жук.txt"' \
  <<<"$(wine_out list --json windows-1251.exe)"
wine_out extract windows-1251.exe -d 'выход' >/dev/null
e2e_check_same_files "sfxpack.exe extract writes the name under its own characters, into a folder of another code page" \
  "$files/Жук.txt" "$files/выход/Жук.txt"
# A name the payload's code page cannot hold is refused in the Linux tool's words.
rc=0
(cd "$files" && WINEDEBUG=-all wine "$sfxpack_exe" pack -o lookalike.exe --stub stub.exe --as 'hello.txt=ā.txt' \
  hello.txt Setup.exe) </dev/null >/dev/null 2>"$E2E_WORK/lookalike.err" || rc=$?
e2e_check_eq "sfxpack.exe refuses a name outside the names' code page, not packed as a look-alike" \
  "1 $("$sfxpack" pack -o lookalike.exe --stub stub.exe --as 'hello.txt=ā.txt' hello.txt Setup.exe 2>&1)" \
  "$rc $(tr -d '\r' <"$E2E_WORK/lookalike.err")"
e2e_check "sfxpack.exe refuses a name outside the names' code page: nothing written" test ! -e "$files/lookalike.exe"

e2e_new_prefix accents
cp "$E2E_WORK/linux.exe" "$E2E_CASE_DIR/accents.exe"
e2e_run_traced "$E2E_CASE_DIR/accents.exe"
e2e_wait_exit 60 || true
e2e_check_eq "accents: exit code" 0 "$E2E_EXIT"
temp=$(e2e_temp_dir)
e2e_wait_file "${temp}setup-ran.txt" 30 || true
e2e_check_same_files "accents: the file under its own name" "$files/héllo wörld.txt" "${temp}héllo wörld.txt"
e2e_check "accents: the installer named it in Windows-1252" \
  grep -qF 'h\xe9llo w\xf6rld.txt' <<<"$(e2e_calls kernel32.CreateFileA)"
e2e_assert_no_crash "accents"

e2e_summary
