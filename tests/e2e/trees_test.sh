#!/usr/bin/env bash
# Folder trees under Wine: a real tree of 4 levels and 216 files, packed on
# Linux in Windows-1252, in 932 (Japanese, with characters whose trail byte is
# "\" or "|"), 936, 949, 950 and in UTF-8, extracted by Install.exe in a
# process of that code page and compared byte for byte and name for name;
# Setup.exe starts. An
# installer of UTF-8 names where the process code page is another shows its
# box and writes nothing. Payloads made by hand whose paths try to leave the
# temporary folder write nothing outside it, and a path too long for the
# ANSI calls writes nothing of its file. Needs out/ from scripts/build.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"

install_exe="$root/out/win32/Install.exe"
sfxpack="$root/out/host/sfxpack"
sfxpack_exe="$root/out/win32/sfxpack.exe"
setup_exe="$root/out/win32/Setup.exe"
[[ -x $sfxpack && -f $install_exe && -f $sfxpack_exe ]] || { echo "trees_test: run scripts/build first" >&2; exit 1; }

e2e_init "${TMPDIR:-/tmp}"
files="$E2E_WORK/files"
mkdir -p "$files"
cd "$files"
cp "$install_exe" stub.exe
title="Moranvista Install Wizard"

# make_tree DIR LEVEL1 LEVEL2 LEVEL3 FILE: 4 x 3 x 2 folders below each other,
# 9 files in each of the 24 deepest (216 files), sizes 0 to about 9 KB, with
# Setup.exe at the top. Each level's names are given as "a|b|c..." and the
# file name as a prefix.
make_tree() {
  local dir=$1 i=0 a b c k
  IFS='|' read -r -a one <<<"$2"
  IFS='|' read -r -a two <<<"$3"
  IFS='|' read -r -a three <<<"$4"
  mkdir -p "$dir"
  cp "$setup_exe" "$dir/Setup.exe"
  for a in "${one[@]}"; do
    for b in "${two[@]}"; do
      for c in "${three[@]}"; do
        mkdir -p "$dir/$a/$b/$c"
        for k in 1 2 3 4 5 6 7 8 9; do
          i=$((i + 1))
          head -c $(((i * 4111) % 9000)) /dev/urandom >"$dir/$a/$b/$c/$5$k.dat"
        done
      done
    done
  done
}

# same_tree WHAT SOURCE EXTRACTED: the same files under the same names, byte
# for byte (Setup.exe's record of its run aside).
same_tree() {
  local what=$1 source=$2 got=$3
  e2e_check_eq "$what: the names" "$(cd "$source" && find . | LC_ALL=C sort)" \
    "$(cd "$got" && find . ! -name setup-ran.txt | LC_ALL=C sort)"
  e2e_check "$what: the bytes" diff -r -x setup-ran.txt "$source" "$got"
}

make_tree tree-1252 'données|bin|lib|Ünïcødé' 'niveau 2|platforms|x' 'fin|étape' 'fichier-'
# 表 (0x95 0x5C) and ソ (0x83 0x5C) end in the byte of "\", ポ (0x83 0x7C) in that of "|".
make_tree tree-932 '表示|ソフト|ポート|docs' '日本語|表|予定' 'ソ|能力' '表ファイル'
make_tree tree-65001 '日本語|Ελληνικά|عربي|😀' 'ソフト|αβγ|مجلد' '表|🎉' 'файл-'
# 乗 in 936 (0x81 0x5C) and 功 in 950 (0xA5 0x5C) end in the byte of "\"; 949 has no such trail byte.
make_tree tree-936 '乗車|中文|数据|docs' '文件|功能|x' '乗|b' '文件'
make_tree tree-949 '한국어|가나|파일|docs' '中文|문서|x' '가|나' '파일'
make_tree tree-950 '功能|資料|檔案|docs' '中文|功|x' '功|b' '檔案'

# case | code page | LC_ALL for the installer's process ("" for the prefix's own)
cases=(
  "1252|1252|"
  "932|932|ja_JP.UTF-8"
  "65001|65001|"
  "936|936|zh_CN.UTF-8"
  "949|949|ko_KR.UTF-8"
  "950|950|zh_TW.UTF-8"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case cp locale <<<"$row"
  "$sfxpack" -q pack -r -C "tree-$case" -o "tree-$case.exe" --stub stub.exe --codepage "$cp" .
  e2e_check_eq "$case: 217 files carried" 217 "$("$sfxpack" list --json "tree-$case.exe" | grep -c '"extractedName"')"
  e2e_new_prefix "tree-$case"
  cp "tree-$case.exe" "$E2E_CASE_DIR/"
  if [[ -n $locale ]]; then export LC_ALL=$locale; fi
  e2e_run_traced "$E2E_CASE_DIR/tree-$case.exe"
  unset LC_ALL
  e2e_wait_exit 120 || true
  e2e_check_eq "$case: exit code" 0 "$E2E_EXIT"
  temp=$(e2e_temp_dir)
  e2e_wait_file "${temp}setup-ran.txt" 60 || true
  e2e_check_eq "$case: Setup.exe started, from the temporary folder" 1 "$(e2e_call_count shell32.ShellExecuteA)"
  same_tree "$case: the tree extracted by the installer" "tree-$case" "$temp"
  e2e_check_eq "$case: no box" 0 "$(e2e_call_count user32.MessageBoxA)"
  e2e_assert_no_crash "$case"
done
# The installer named the Japanese files in 932: the trail byte 0x5C inside a name.
e2e_new_prefix names-932
cp tree-932.exe "$E2E_CASE_DIR/"
export LC_ALL=ja_JP.UTF-8
e2e_run_traced "$E2E_CASE_DIR/tree-932.exe"
unset LC_ALL
e2e_wait_exit 120 || true
e2e_check "932: the installer's calls take the names in 932" \
  grep -qF '\x95\\\x8e\xa6\\\x93\xfa\x96{\x8c\xea\\\x83\\' <<<"$(e2e_calls kernel32.CreateFileA)"
# sfxpack.exe packs the same tree into the same bytes.
(cd "$files" && e2e_wine "$sfxpack_exe" -q pack -r -C tree-932 -o tree-932-windows.exe --stub stub.exe --codepage 932 .)
e2e_check_same_files "sfxpack.exe packs the Japanese tree into the bytes sfxpack does on Linux" \
  "$files/tree-932.exe" "$files/tree-932-windows.exe"
(cd "$files" && e2e_wine "$sfxpack_exe" -q extract tree-65001.exe -d out-65001)
same_tree "sfxpack.exe extract of the UTF-8 tree" tree-65001 out-65001

# ---------------------------------------------------------------- UTF-8 names, but not a UTF-8 process
# The manifest's declaration in a namespace Windows does not know: what a
# Windows older than 10 version 1903 makes of it.
perl -pe 's#SMI/2019/WindowsSettings#SMI/2019/WindowsSettingX#' tree-65001.exe >old-windows.exe
e2e_new_prefix old-windows
cp old-windows.exe "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/old-windows.exe"
if wid=$(e2e_wait_window "$title" 60); then e2e_press_ok "$wid"; else e2e_fail "old Windows: the box appears"; fi
e2e_wait_exit 60 || true
e2e_check_eq "old Windows: exit code" 1 "$E2E_EXIT"
e2e_check_eq "old Windows: the box says which Windows it needs" \
  "$(printf 'This installer needs Windows 10 version 1903 or later.\r\nReason: its file names are in UTF-8, which this Windows cannot write through its ANSI calls.\r\n\r\n')" \
  "$(e2e_box_text 1)"
e2e_check_eq "old Windows: nothing written" 0 "$(e2e_call_count kernel32.CreateFileA)"
e2e_check_eq "old Windows: nothing started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
e2e_assert_no_crash "old Windows"

# ---------------------------------------------------------------- texts in UTF-8
# Any language in the box: its title and its text through the ANSI calls in code page 65001
# (a short text: the trace cuts a string after about 300 characters).
utf8_title='Ελληνικά 日本語 عربي 😀'
printf 'box.setup-missing.1 = Δεν 😀 セ\n' >utf8-texts.txt
printf 'x' >'αρχείο.txt'
"$sfxpack" -q pack -o utf8-box.exe --stub stub.exe --codepage 65001 --title "$utf8_title" --texts utf8-texts.txt \
  'αρχείο.txt'
e2e_new_prefix utf8-box
cp utf8-box.exe "$E2E_CASE_DIR/"
e2e_run_traced "$E2E_CASE_DIR/utf8-box.exe"
if wid=$(e2e_wait_window "$utf8_title" 60); then e2e_press_ok "$wid"; else e2e_fail "UTF-8 texts: the box appears"; fi
e2e_wait_exit 60 || true
e2e_check_eq "UTF-8 texts: the box's title" "$utf8_title" "$(e2e_call_arg user32.MessageBoxA 1 3)"
e2e_check_eq "UTF-8 texts: the box's text" \
  "$(printf 'Δεν 😀 セ\r\nReason: File "%sSetup.exe" not present.\r\nPlease remove all files inside your temp folder and try again.\r\n\r\n' "$(e2e_temp_win)")" \
  "$(e2e_box_text 1)"
e2e_check_same_files "UTF-8 texts: the file under its Greek name" "$files/αρχείο.txt" "$(e2e_temp_dir)αρχείο.txt"
e2e_assert_no_crash "UTF-8 texts"

# The same in Japanese (932): the texts reach the ANSI calls in 932, trail bytes 0x5C and 0x7C within.
jp_title='表示 ソフト'
printf 'box.setup-missing.1 = 表 ソ ポ\n' >jp-box-texts.txt
printf 'x' >'ソ.txt'
"$sfxpack" -q pack -o jp-box.exe --stub stub.exe --codepage 932 --title "$jp_title" --texts jp-box-texts.txt 'ソ.txt'
e2e_new_prefix jp-box
cp jp-box.exe "$E2E_CASE_DIR/"
export LC_ALL=ja_JP.UTF-8
e2e_run_traced "$E2E_CASE_DIR/jp-box.exe"
unset LC_ALL
if wid=$(e2e_wait_window "$jp_title" 60); then e2e_press_ok "$wid"; else e2e_fail "932 texts: the box appears"; fi
e2e_wait_exit 60 || true
e2e_check_eq "932 texts: the box's title, in 932" "$(printf '%s' "$jp_title" | iconv -t CP932)" \
  "$(e2e_call_arg user32.MessageBoxA 1 3)"
e2e_check_eq "932 texts: the box's first line, in 932" "$(printf '表 ソ ポ' | iconv -t CP932)" \
  "$(e2e_box_text 1 | head -n 1 | tr -d '\r')"
e2e_check_same_files "932 texts: the file under its name" "$files/ソ.txt" "$(e2e_temp_dir)ソ.txt"
e2e_assert_no_crash "932 texts"

# ---------------------------------------------------------------- paths that leave the temporary folder
printf 'stay inside\r\n' >x
"$sfxpack" -q pack -o good.exe --stub stub.exe x tree-1252/Setup.exe
"$sfxpack" dump --bytes good.exe >good.txt
n=0
for path in '..\x' 'a\..\..\x' 'C:\x' '\\?\C:\x' 'a\con\b' '\x'; do
  n=$((n + 1))
  sed -e "s/ExtractedFileName = 'x'/ExtractedFileName = '${path//\\/\\\\}'/" good.txt >"escape$n.txt"
  "$sfxpack" form "escape$n.txt" -o "escape$n.bin"
  "$sfxpack" resource set good.exe TFRMFILES "escape$n.bin" -o "escape$n.exe"
  e2e_new_prefix "escape$n"
  cp "escape$n.exe" "$E2E_CASE_DIR/"
  temp=$(e2e_temp_dir)
  drive_c=$(dirname "$(dirname "$(dirname "${temp%/}")")")
  e2e_run_traced "$E2E_CASE_DIR/escape$n.exe"
  e2e_press_ok_on_report "escape$n" 60 || e2e_fail "$path: the exception box appears"
  e2e_check_eq "$path: refused with the installer's text" \
    "Error reading FileSource1.FileData: The file name \"$path\" is not a plain file name in the temporary folder." \
    "$(e2e_box_text 1)"
  e2e_check_eq "$path: nothing of it opened" 0 "$(e2e_calls kernel32.CreateFileA | grep -c -v -i -e 'escape' -e '\\windows\\' || true)"
  e2e_check "$path: nothing outside the temporary folder" \
    test ! -e "$drive_c/x" -a ! -e "$drive_c/users/x" -a ! -e "${temp%/}/../x" -a ! -e "$temp/a"
  e2e_check_eq "$path: nothing inside it either" "" "$(ls -A "$temp")"
  e2e_check_eq "$path: nothing started" 0 "$(e2e_call_count shell32.ShellExecuteA)"
  e2e_close_app "escape$n.exe"
  e2e_wait_exit 60 || true
  e2e_check_eq "$path: exit code after Close" 0 "$E2E_EXIT"
  e2e_assert_no_crash "$path"
done

# ---------------------------------------------------------------- a path too long for the ANSI calls
deep=$(printf 'd%.0s' $(seq 1 120))\\$(printf 'f%.0s' $(seq 1 130))
sed -e "s/ExtractedFileName = 'x'/ExtractedFileName = '${deep//\\/\\\\}'/" good.txt >long.txt
"$sfxpack" form long.txt -o long.bin
"$sfxpack" resource set good.exe TFRMFILES long.bin -o long.exe
e2e_new_prefix long
cp long.exe "$E2E_CASE_DIR/"
temp=$(e2e_temp_dir)
e2e_run_traced "$E2E_CASE_DIR/long.exe"
e2e_press_ok_on_report long 60 || e2e_fail "long path: the exception box appears"
# (the trace cuts the text after about 300 characters)
e2e_check "long path: refused, the whole path named" grep -qF \
  "Error reading FileSource1.FileData: The path \"$(e2e_temp_win)${deep:0:140}" <<<"$(e2e_box_text 1)"
e2e_check_eq "long path: nothing of it written, not even its folder" "" "$(ls -A "$temp")"
e2e_close_app long.exe
e2e_wait_exit 60 || true
e2e_assert_no_crash "long path"

e2e_summary
