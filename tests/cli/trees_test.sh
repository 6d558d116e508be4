#!/usr/bin/env bash
# sfxpack with folder trees and names in every code page: pack -r and -C,
# --as with paths, every bad name and clash told in one run, list, dump,
# verify and extract of trees, and payloads made by hand whose paths try to
# leave the folder. Usage: trees_test.sh SFXPACK STUB.exe
set -uo pipefail
# shellcheck source=tests/cli/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
cli_start "$@"

# ---------------------------------------------------------------- a product with folders
mkdir -p product/bin product/lib/platforms product/data/maps/eu product/empty
windows_program >product/Setup.exe
printf 'app' >product/bin/app.exe
printf 'dll' >product/lib/platforms/qwindows.dll
printf 'readme' >product/bin/readme.txt
for i in 1 2 3; do printf 'map %d' "$i" >"product/data/maps/eu/m$i.map"; done

run pack -r -C product -o tree.exe --stub "$stub" .
check "pack -r -C DIR .: exit code" 0 "$code"
check "pack -r -C DIR .: the summary" "sfxpack: wrote tree.exe ($(stat -c %s tree.exe | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta') bytes): 7 files, 211 bytes" "$out"
run list tree.exe
check "list: the paths, folders walked in the order of their names" \
  'Setup.exe bin\app.exe bin\readme.txt data\maps\eu\m1.map data\maps\eu\m2.map data\maps\eu\m3.map lib\platforms\qwindows.dll' \
  "$(sed -n '2,8p' <<<"$out" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')"
run list --json tree.exe
[[ $out == *'"fileName": "lib/platforms/qwindows.dll", "extractedName": "lib\\platforms\\qwindows.dll"'* ]]
check "list --json: the stored path and the carried one" 0 $?
run dump tree.exe
[[ $out == *"ExtractedFileName = 'data\\maps\\eu\\m2.map'"* ]]
check "dump: the carried path" 0 $?
run verify tree.exe
check "verify of a tree" "0 OK: 7 files, 211 bytes, all of them extract and match their checksums
not signed" "$code $out"
run extract tree.exe -d out
check "extract of a tree: exit code" 0 "$code"
diff -r --exclude=empty product out >/dev/null
check "extract of a tree: the same tree, byte for byte and name for name" 0 $?
check "empty folders are not carried" "" "$(find out -type d -empty)"

# From inside the product: the paths as given, as zip keeps them.
(cd product && "$sfxpack" pack -r -o ../given.exe --stub "$stub" Setup.exe bin ./data/ >/dev/null)
run list given.exe
check "pack -r FILE FOLDER...: each under its path as given" \
  'Setup.exe bin\app.exe bin\readme.txt data\maps\eu\m1.map data\maps\eu\m2.map data\maps\eu\m3.map' \
  "$(sed -n '2,7p' <<<"$out" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')"
# The same installer, byte for byte, whichever folder it is packed from.
run pack -r -C product -o given2.exe --stub "$stub" Setup.exe bin ./data/
cmp -s given.exe given2.exe
check "-C DIR gives the bytes of packing from inside DIR" 0 $?
run pack -C product -o flat.exe --stub "$stub" Setup.exe bin/app.exe
run list flat.exe
check "-C without -r: the names relative to DIR, each carried under its name" "Setup.exe app.exe" \
  "$(sed -n '2,3p' <<<"$out" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')"
run pack -r -C product -o renamed.exe --stub "$stub" --as bin/app.exe=tools/App.exe --as Setup.exe='x\Setup.exe' \
  Setup.exe bin
run list renamed.exe
check "--as takes paths, with / or \\" 'x\Setup.exe tools\App.exe bin\readme.txt' \
  "$(sed -n '2,4p' <<<"$out" | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')"
run pack -r -o up.exe --stub "$stub" ../x
check "pack -r of a path outside the folder: refused" \
  "1 sfxpack: ../x is not inside the current folder: with -r a file is carried under the path given; name it from its parent folder (-C DIR)" \
  "$code $err"
run pack -o nor.exe --stub "$stub" product
check "a folder without -r: refused with the hint" \
  "1 sfxpack: product is a folder: an installer carries plain files; give its files, e.g. product/*" "$code $err"

# ---------------------------------------------------------------- every problem in one run
mkdir -p clash/docs clash/Data
printf 'a' >clash/docs/README
printf 'b' >clash/docs/readme
printf 'c' >clash/data
printf 'd' >clash/Data/x.txt
printf 'e' >clash/Setup.exe
printf 'f' >clash/con.txt
printf 'g' >clash/docs/ok.txt
run pack -r -C clash -o clash.exe --stub "$stub" --as docs/ok.txt='docs\..\..\evil.txt' .
check "pack: every bad name and clash, one line each, then how many" "1 sfxpack: the name \"con.txt\" is a name Windows reserves for a device; give another name with --as
sfxpack: the name of data (\"data\") is on Windows, where case does not count, the folder that Data/x.txt is carried in: a file and a folder cannot have one name; give one of them another name with --as
sfxpack: the name \"docs\\..\\..\\evil.txt\" would leave the temporary folder; give a plain file name with --as
sfxpack: the names of docs/README and docs/readme are the same on Windows, where case does not count (\"docs\\readme\"): the second would replace the first; give one of them another name with --as
sfxpack: 4 names cannot be carried as given; nothing was written" "$code $err"
[[ ! -e clash.exe ]]
check "pack with problems: nothing written" 0 $?

# ---------------------------------------------------------------- paths that leave the folder, made by hand
"$sfxpack" pack -o good.exe --stub "$stub" product/Setup.exe product/bin/app.exe >/dev/null
"$sfxpack" dump --bytes good.exe >good.txt
mkdir victim
n=0
for path in '..\x' 'a\..\..\x' 'C:\x' '\\?\C:\x' 'a\con\b' '\x' 'a\\x' 'a\b:s'; do
  n=$((n + 1))
  sed -e "s/ExtractedFileName = 'app.exe'/ExtractedFileName = '${path//\\/\\\\}'/" good.txt >"bad$n.txt"
  "$sfxpack" form "bad$n.txt" -o "bad$n.bin"
  mkdir -p "escape$n/in"
  run extract "bad$n.bin" -d "escape$n/in"
  check "extract $path: refused in the installer's words" \
    "1 sfxpack: Error reading FileSource2.FileData: The file name \"$path\" is not a plain file name in the temporary folder" \
    "$code $err"
  check "extract $path: nothing outside, nothing of it inside" "escape$n/in/Setup.exe" "$(find "escape$n" -type f)"
  check "extract $path: no folder made" "escape$n escape$n/in" "$(find "escape$n" -type d | sort | tr '\n' ' ' | sed 's/ $//')"
done
# Several at once: verify tells each.
sed -e "s/ExtractedFileName = 'app.exe'/ExtractedFileName = 'a\\\\con\\\\b'/" \
  -e "s/ExtractedFileName = 'Setup.exe'/ExtractedFileName = '..\\\\x'/" good.txt >many.txt
"$sfxpack" form many.txt -o many.bin
run verify many.bin
check "verify: every problem in one run" "1 sfxpack: Error reading FileSource1.FileData: The file name \"..\\x\" is not a plain file name in the temporary folder
sfxpack: Error reading FileSource2.FileData: The file name \"a\\con\\b\" is not a plain file name in the temporary folder
sfxpack: Could not find the setup the application. Reason: File \"<temporary folder>\\Setup.exe\" not present. Please remove all files inside your temp folder and try again.
sfxpack: 3 problems: the installer stops at the first" "$code $err"
# A file and a folder of one name, in a payload made by hand.
sed -e "s/ExtractedFileName = 'app.exe'/ExtractedFileName = 'SETUP.EXE\\\\app.exe'/" good.txt >folder.txt
"$sfxpack" form folder.txt -o folder.bin
run verify folder.bin
check "verify: a file where another's folder must go" \
  '1 sfxpack: FileSource1 is extracted as "Setup.exe", the folder FileSource2 is extracted into ("SETUP.EXE") where case does not count: the installer cannot write the later' \
  "$code $err"
mkdir folder
run extract folder.bin -d folder
check "extract: the installer's open fails where a file holds a folder's place" \
  '1 sfxpack: Error reading FileSource2.FileData: Cannot open file folder\Setup.exe\app.exe' "$code $err"
# extract follows Windows: a folder of another case is the same folder; a link is not followed.
mkdir -p case/BIN
run extract tree.exe -d case
check "extract into a folder of another case: taken as the same" "0 case/BIN/app.exe" "$code $(ls case/BIN/app.exe)"
mkdir -p linked elsewhere
ln -s "$work/elsewhere" linked/bin
run extract tree.exe -d linked
check "extract through a link to a folder: refused, nothing written there" \
  "1 sfxpack: Error reading FileSource2.FileData: Cannot open file linked\\bin\\app.exe " "$code $err $(ls elsewhere)"

# ---------------------------------------------------------------- code pages
# Japanese (932): 表 is 0x95 0x5C, its trail byte that of "\"; ポ is 0x83 0x7C, "|".
mkdir -p jp/表 jp/docs
windows_program >jp/Setup.exe
printf 'hyo' >jp/表/表.txt
printf 'po' >jp/docs/ポ.txt
printf 'box.title = インストーラー\nwindow.product = 表示\n' >jp-texts.txt
run pack -r -C jp -o jp.exe --stub "$stub" --codepage 932 --texts jp-texts.txt .
check "pack --codepage 932 with --texts: exit code" "0 " "$code $err"
"$sfxpack" resource get jp.exe TFRMFILES jp.bin
check "932: the path stored as its bytes, the trail byte 0x5C inside a part" 1 \
  "$(grep -c -a -F $'\x95\x5c\x5c\x95\x5c.txt' jp.bin)"
run list --json jp.exe
[[ $out == *'"extractedName": "表\\表.txt"'* && $out == *'"extractedName": "docs\\ポ.txt"'* && $out == *'"codePage": 932'* ]]
check "932: list --json shows the paths in UTF-8" 0 $?
run extract jp.exe -d jp-out
diff -r jp jp-out >/dev/null
check "932: extract writes the tree under its own names" "0 0" "$code $?"
run texts jp.exe
[[ $out == *"box.title = インストーラー"* ]]
check "932: the texts carried" 0 $?
for cp in 936 949 950; do
  run pack -o "cp$cp.exe" --stub "$stub" --codepage "$cp" jp/Setup.exe
  check "--codepage $cp: taken" 0 "$code"
done
run pack -o jp-in-1252.exe --stub "$stub" -r -C jp .
check "a Japanese name in 1252: refused, every one" "1 sfxpack: the name \"docs\\ポ.txt\" cannot be written in Windows-1252 (the code page of the names; --codepage chooses another); give another name with --as
sfxpack: the name \"表\\表.txt\" cannot be written in Windows-1252 (the code page of the names; --codepage chooses another); give another name with --as
sfxpack: 2 names cannot be carried as given; nothing was written" "$code $err"
# UTF-8 (65001): any language in one installer, and the manifest asks for it.
mkdir -p utf8/日本語 utf8/Ελληνικά utf8/عربي
windows_program >utf8/Setup.exe
printf 'ja' >utf8/日本語/ファイル.txt
printf 'el' >utf8/Ελληνικά/αρχείο.txt
printf 'ar' >utf8/عربي/ملف.txt
printf 'emoji' >utf8/😀.txt
run pack -r -C utf8 -o utf8.exe --stub "$stub" --codepage 65001 --title 'Ελληνικά 日本語 😀' .
check "pack --codepage 65001: exit code" "0 " "$code $err"
check "65001: the manifest declares the UTF-8 code page" 1 \
  "$(grep -c -a '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' utf8.exe)"
run extract utf8.exe -d utf8-out
diff -r utf8 utf8-out >/dev/null
check "65001: extract writes every language under its names" "0 0" "$code $?"
run pack -o again.exe --stub utf8.exe jp/Setup.exe
check "an installer of UTF-8 names as the stub of a 1252 one: the declaration taken away" "0 0" \
  "$code $(grep -c -a 'activeCodePage' again.exe)"

# ---------------------------------------------------------------- long paths
mkdir -p long/$(printf 'd%.0s' $(seq 1 100))
printf 'x' >"long/$(printf 'd%.0s' $(seq 1 100))/$(printf 'f%.0s' $(seq 1 101))"
windows_program >long/Setup.exe
run pack -r -C long -o long.exe --stub "$stub" .
check "a path of 202 characters: packs and warns" \
  "0 sfxpack: warning: the name of $(printf 'd%.0s' $(seq 1 100))/$(printf 'f%.0s' $(seq 1 101)) is 202 characters long: with the temporary folder it may not fit a Windows path of 259 characters" \
  "$code $err"

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
