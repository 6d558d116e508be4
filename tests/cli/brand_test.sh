#!/usr/bin/env bash
# sfxpack pack's branding read back by independent tools (wrestool) and by
# sfxpack itself, and the branding it refuses, one line each.
# Usage: brand_test.sh SFXPACK STUB.exe
set -uo pipefail
# shellcheck source=tests/cli/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
cli_start "$@"


printf 'readme\r\n' >readme.txt
printf 'MZ-not-really-a-program' >Setup.exe
# An icon of two images, 16x16 and 32x32, 32 bits each.
convert -size 16x16 xc:red -size 32x32 xc:blue two.ico
printf 'status.launching = Fertig. Setup startet …\n# a comment\n\nbox.setup-missing.2 = Datei "%%s" fehlt.\n' >de.txt

"$sfxpack" pack -o plain.exe --stub "$stub" readme.txt Setup.exe
"$sfxpack" pack -o brand.exe --stub "$stub" --version-info ProductName="Acme Tools" --version-info FileVersion=2.5.1.7 \
  --version-info companyname="Acme Ltd" --icon two.ico --title "Acme Tools Setup" --texts de.txt readme.txt Setup.exe
check "branded pack: exit code" 0 $?
"$sfxpack" pack -o described.exe --stub "$stub" --version-info ProductName="Acme Tools" \
  --version-info FileDescription="Acme Tools Setup" readme.txt Setup.exe 2>/dev/null

# ---------------------------------------------------------------- what the branded installer carries
types() { wrestool -l "$1" | sed -E 's/^--type=([0-9]+) --name=([^ ]+) .*/\1 \2/' | sort | tr '\n' ' '; }
check "branded: resources" "10 'TFORM1' 10 'TFRMFILES' 10 'TFRMFILESCRC' 14 'MAINICON' 16 1 24 1 3 1 3 2 6 1 " "$(types brand.exe)"
check "plain: resources (no string table, the stub's icon)" "10 'TFORM1' 10 'TFRMFILES' 10 'TFRMFILESCRC' 14 'MAINICON' 16 1 24 1 3 1 " \
  "$(types plain.exe)"
# wrestool writes the group's own size in zeros behind the icon file it rebuilds.
wrestool -x -t14 -n MAINICON brand.exe | head -c "$(stat -c %s two.ico)" >icon.out
cmp -s two.ico icon.out
check "branded: the icon group gives back the icon file byte for byte" 0 $?
manifest=$(wrestool -x --raw -t24 brand.exe)
check "branded: manifest identity" '<assemblyIdentity type="win32" name="Acme.Tools" version="2.5.1.7" processorArchitecture="x86"/>' \
  "$(grep -o '<assemblyIdentity[^>]*>' <<<"$manifest")"
check "branded: manifest description" "<description>Acme Tools</description>" "$(grep -o '<description>.*</description>' <<<"$manifest")"
check "plain: manifest identity as the stub's" "$(wrestool -x --raw -t24 "$stub")" "$(wrestool -x --raw -t24 plain.exe)"
# The version strings as UTF-16 in the resource: each key ends a line (after
# its node's length and type words), its value follows on the next.
vstring() {  # FILE KEY
  wrestool -x --raw -t16 "$1" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr '\0' '\n' | grep -v '^$' |
    grep -a -A1 -E "(^|[^A-Za-z])$2\$" | sed -n 2p
}
while read -r file key value; do
  check "$file: version string $key" "$value" "$(vstring "$file" "$key")"
done <<'EOF_VERSIONS'
brand.exe ProductName Acme Tools
brand.exe CompanyName Acme Ltd
brand.exe FileVersion 2.5.1.7
brand.exe ProductVersion 2.5.1.7
brand.exe FileDescription Acme Tools
described.exe FileDescription Acme Tools Setup
described.exe ProductName Acme Tools
plain.exe FileDescription Installer
plain.exe FileVersion 1.0.0.0
plain.exe ProductVersion 1.0.0.0
plain.exe ProductName
plain.exe CompanyName
EOF_VERSIONS
check "branded and plain carry the same files" "$("$sfxpack" list plain.exe)" "$("$sfxpack" list brand.exe)"
check "list --json: the branded installer's version information and texts" \
  ', "versionInfo": {"FileDescription": "Acme Tools", "FileVersion": "2.5.1.7", "ProductVersion": "2.5.1.7", "ProductName": "Acme Tools", "CompanyName": "Acme Ltd"}, "texts": {"window.product": "Acme Tools Setup", "status.launching": "Fertig. Setup startet …", "box.title": "Acme Tools Setup", "box.setup-missing.2": "Datei \"%s\" fehlt."}, "launch": {"program": "Setup.exe", "arguments": "", "startsWith": "program", "privateFolder": false, "passArgs": false, "wait": false, "cleanup": false, "silent": false, "admin": false}}' \
  "$("$sfxpack" list --json brand.exe | tail -1 | sed 's/^.*"size": [0-9]*, "codePage": [0-9]*//')"

texts=$("$sfxpack" texts brand.exe)
for line in "window.product = Acme Tools Setup" "box.title = Acme Tools Setup" "status.launching = Fertig. Setup startet …" \
  'box.setup-missing.2 = Datei "%s" fehlt.' "status.copying = Copying files to your temporary folder. Please wait..."; do
  check "texts of the branded installer: $line" 1 "$(grep -c -x -F "$line" <<<"$texts")"
done
check "texts of the plain installer are the stub's own" "$("$sfxpack" texts)" "$("$sfxpack" texts plain.exe)"
"$sfxpack" texts | grep -v '^#' >all.txt
"$sfxpack" pack -o same.exe --stub "$stub" --texts all.txt readme.txt Setup.exe
check "the listing of texts is a texts file pack takes back" "$("$sfxpack" texts)" "$("$sfxpack" texts same.exe)"

# ---------------------------------------------------------------- refusals
head -c 30 two.ico >cutlist.ico
head -c 2000 two.ico >cut.ico
printf 'GIF89a not an icon' >gif.ico
printf '\0\0\1\0\0\0' >empty.ico
python3 - <<'PY'
d = bytearray(open("two.ico", "rb").read())
d[38:42] = b"\x99\x99\x99\x99"  # the first image claims not to be a bitmap
open("odd.ico", "wb").write(d)
PY
printf 'window.product = Acme\nbox.nope = x\n' >unknown.txt
printf 'box.setup-missing.2 = Datei fehlt.\n' >nopath.txt
printf 'box.setup-missing.2 = %%s und %%d\n' >percent.txt
printf 'box.title = \xe4\xb8\xad\xe6\x96\x87\n' >chinese.txt
printf 'box.title Acme\n' >noequals.txt
printf 'box.title = A\nbox.title = B\n' >twice.txt
printf 'box.title = \xff\n' >latin1.txt
while IFS='|' read -r what args message; do
  rm -f refused.exe
  # shellcheck disable=SC2086
  err=$(eval "\"$sfxpack\" pack -o refused.exe --stub \"$stub\" $args readme.txt Setup.exe" 2>&1 >/dev/null)
  code=$?
  check "refused, $what: exit code" 1 "$code"
  check "refused, $what: message" "$message" "$err"
  check "refused, $what: no installer written" "" "$(ls refused.exe* 2>/dev/null)"
done <<'EOF_CASES'
an icon cut short in its list|--icon cutlist.ico|sfxpack: cutlist.ico: the icon file is cut short in its image list
an icon cut short|--icon cut.ico|sfxpack: cut.ico: image 2 of the icon file lies outside the file
a file that is no icon|--icon gif.ico|sfxpack: gif.ico: not an icon file (no .ico header)
an icon without images|--icon empty.ico|sfxpack: empty.ico: the icon file holds no images
an image that is neither bitmap nor PNG|--icon odd.ico|sfxpack: odd.ico: image 1 of the icon file is neither a bitmap nor a PNG
an unknown key|--texts unknown.txt|sfxpack: unknown.txt:2: unknown key "box.nope" (sfxpack texts lists the keys)
a text without its %s|--texts nopath.txt|sfxpack: nopath.txt:1: box.setup-missing.2 takes 1 %s (and % only as %s or %%), as in "Reason: File "%s" not present."
a text with another %|--texts percent.txt|sfxpack: percent.txt:1: box.setup-missing.2 takes 1 %s (and % only as %s or %%), as in "Reason: File "%s" not present."
a text outside the code page|--texts chinese.txt|sfxpack: chinese.txt:1: U+4E2D cannot be written in the installer's code page (1252)
a title outside the code page|--title "$(printf '\xe4\xb8\xad')"|sfxpack: --title: U+4E2D cannot be written in the installer's code page (1252)
a title outside the chosen code page|--codepage 1251 --title "Café"|sfxpack: --title: U+00E9 cannot be written in the installer's code page (1251)
a line without =|--texts noequals.txt|sfxpack: noequals.txt:1: expected key = value
a key given twice|--texts twice.txt|sfxpack: twice.txt:2: box.title is given twice (first on line 1)
a text that is not UTF-8|--texts latin1.txt|sfxpack: latin1.txt:1: the text is not UTF-8
a version key that is no key|--version-info "Product Name=Acme"|sfxpack: --version-info Product Name: a key is letters and digits, such as ProductName
a version that is no number|--version-info FileVersion=beta|sfxpack: --version-info FileVersion=beta: a version starts with up to four numbers of at most 65535, such as 1.2.3.4
a version number too large|--version-info ProductVersion=1.70000|sfxpack: --version-info ProductVersion=1.70000: a version starts with up to four numbers of at most 65535, such as 1.2.3.4
a version item without =|--version-info ProductName|sfxpack: --version-info ProductName: expected KEY=VALUE
more version information than 64 KB|$(for i in $(seq 40); do printf -- '--version-info Key%d=%01000d ' "$i" 0; done)|sfxpack: --version-info: the version information would be larger than 64 KB
EOF_CASES

# A text follows the installer's code page, as the names do.
"$sfxpack" pack -q -o cyrillic.exe --stub "$stub" --codepage 1251 --title "Жук Setup" readme.txt Setup.exe
check "a Windows-1251 title in a Windows-1251 installer: packed" 0 $?
check "a Windows-1251 title: carried" 'window.product = Жук Setup' "$("$sfxpack" texts cyrillic.exe | grep '^window.product')"

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
