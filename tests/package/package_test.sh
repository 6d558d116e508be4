#!/usr/bin/env bash
# sfxpack as users install it: the Debian package cpack makes from the
# release build, unpacked into a folder of its own (not /usr, which it was
# made for), holds the program, its manual page, its copyright notice and the
# CMake package; the example project builds its installer against that
# package, and packs again only when a file it carries changes; a project of
# this test's own, cross-built with a toolchain file that finds packages
# under the Windows root only, brands its installer by keywords and by its
# own version and signs it after packing; what sfxpack_add_installer()
# refuses, it refuses at configure time. cmake --install puts the same files
# in place. Needs build/release from scripts/build.
set -uo pipefail
# shellcheck source=tests/cli/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../cli/check.sh"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
release=$root/build/release
[[ -x $release/tools/sfxpack/sfxpack ]] || { echo "package_test: run scripts/build first" >&2; exit 1; }
work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT

log() { "$@" >>"$work/log" 2>&1 || { echo "package_test: failed: $*" >&2; tail -20 "$work/log" >&2; return 1; }; }

# ---------------------------------------------------------------- the package
log cpack --config "$release/CPackConfig.cmake" -G DEB -B "$work/cpack"
debs=("$work"/cpack/sfxpack_*.deb)
check "one package, named as Debian names them" 1 "$(ls "$work"/cpack/sfxpack_*_"$(dpkg --print-architecture)".deb 2>/dev/null | wc -l)"
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort | xargs)
check "the package's files" "./usr/bin/sfxpack \
./usr/i686-w64-mingw32/lib/cmake/sfxpack/sfxpackConfig.cmake ./usr/i686-w64-mingw32/lib/cmake/sfxpack/sfxpackConfigVersion.cmake \
./usr/lib/cmake/sfxpack/sfxpackCPack.cmake ./usr/lib/cmake/sfxpack/sfxpackConfig.cmake ./usr/lib/cmake/sfxpack/sfxpackConfigVersion.cmake \
./usr/share/doc/sfxpack/copyright ./usr/share/man/man1/sfxpack.1 \
./usr/x86_64-w64-mingw32/lib/cmake/sfxpack/sfxpackConfig.cmake ./usr/x86_64-w64-mingw32/lib/cmake/sfxpack/sfxpackConfigVersion.cmake" "$contents"
# The description as dpkg and apt show it: the summary, then paragraphs of
# lines of at most 80 columns, each starting with a space, " ." between.
description=$(dpkg-deb -f "$deb" Description)
lines=$(sed -n '2,$p' <<<"$description")
check "the description has a summary line" "builds self-extracting installers for 32-bit Windows" "$(head -1 <<<"$description")"
[[ $(wc -l <<<"$lines") -ge 6 && $(grep -c '^ \.$' <<<"$lines") -ge 2 ]] && ! grep -qvE '^ .{1,79}$' <<<"$lines"
check "the description has paragraphs of lines that fit a terminal" 0 $?
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]]
check "the package depends on the libraries the program links ($depends)" 0 $?

dpkg-deb -x "$deb" "$work/root"
head -1 "$work/root/usr/share/doc/sfxpack/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
check "the copyright file is in Debian's format" 0 $?
copyright=$work/root/usr/share/doc/sfxpack/copyright
grep -q '^Files: zstd' "$copyright" && grep -q 'Redistribution and use in source and binary forms' "$copyright"
check "the copyright file names zstd, with its licence" 0 $?
tool=$work/root/usr/bin/sfxpack
check "the packaged sfxpack runs" "sfxpack $(sed -n 's/^project(sfx .*VERSION \([0-9.]*\)).*/\1/p' "$root/CMakeLists.txt")" "$("$tool" --version)"
file -b "$tool" | grep -q ', stripped'
check "the packaged sfxpack is stripped" 0 $?

# The manual page, as man shows it: its sections, every option of every
# command, every texts key, and none of the command-line parser's tags.
page=$(MANWIDTH=200 man -l -P cat "$work/root/usr/share/man/man1/sfxpack.1" 2>/dev/null)
check "man -l shows the page" 1 "$(grep -c '^SFXPACK(1)' <<<"$page")"
sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$page" | xargs)
check "the page's sections" "NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS NAMES AND PATHS TEXTS SIGNING EXIT STATUS ENVIRONMENT FILES EXAMPLES SEE ALSO" "$sections"
for section in "DESCRIPTION" "EXAMPLES"; do
  words=$(sed -n "/^$section\$/,/^[A-Z]/p" <<<"$page" | wc -w)
  [[ $words -gt 150 ]]
  check "the page's $section is written out ($words words)" 0 $?
done
missing=0
for command in "" pack payload list extract verify dump form texts compress expand "resource list" "resource get" \
  "resource set"; do
  [[ -z $command ]] || grep -qE "^       (.*, )?$command( |,|\$)" <<<"$page" ||
    { missing=$((missing + 1)); echo "  command not described: $command"; }
  # shellcheck disable=SC2086
  for option in $("$tool" $command --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' ' '); do
    grep -qE -- "(^|[ ,])$option([ ,=]|\$)" <<<"$page" || { missing=$((missing + 1)); echo "  not on the page: sfxpack $command $option"; }
  done
done
check "the page describes every command and every option" 0 "$missing"
missing=0
while IFS= read -r key; do
  grep -qF -- "$key" <<<"$page" || { missing=$((missing + 1)); echo "  texts key not on the page: $key"; }
done < <("$tool" texts | sed -n 's/^\([a-z][a-z0-9.-]*\) = .*/\1/p')
check "the page names every texts key" 0 "$missing"
tags=$(grep -cE 'INT:|UINT|Excludes:|REQUIRED( |$)|TEXT \.\.\.' <<<"$page")
check "the page holds none of the parser's tags" 0 "$tags"

# ---------------------------------------------------------------- the example project
cp -r "$root/examples/hello" "$work/src"
build=$work/hello
log cmake -S "$work/src" -B "$build" --toolchain "$work/src/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$work/root/usr"
log cmake --build "$build"
installer=$build/installer/hello-installer.exe
listing=$("$tool" list "$installer" | awk '/^FileSource/ {print $2, $3}' | xargs)
check "the example's installer carries its files (its short read-me raw: compressed it would not be smaller)" "Setup.exe compressed ReadMe.txt raw picture.bmp raw" "$listing"
log "$tool" extract "$installer" -d "$work/extracted"
cmp -s "$build/hello.exe" "$work/extracted/Setup.exe" && cmp -s "$work/src/readme.txt" "$work/extracted/ReadMe.txt" &&
  cmp -s "$work/src/picture.bmp" "$work/extracted/picture.bmp"
check "the example's installer extracts its files byte for byte" 0 $?

# Packed again only when something it carries changes: the installer is
# written anew each time it is packed (a new file renamed into place).
before=$(stat -c %i "$installer")
log cmake --build "$build"
check "a build with nothing changed does not pack again" "$before" "$(stat -c %i "$installer")"
printf 'A new read-me.\r\n' >"$work/src/readme.txt"
log cmake --build "$build"
[[ $(stat -c %i "$installer") != "$before" ]]
check "a changed file packs again" 0 $?
log "$tool" extract "$installer" -d "$work/extracted2"
cmp -s "$work/src/readme.txt" "$work/extracted2/ReadMe.txt"
check "the installer packed again carries the new file" 0 $?

# ---------------------------------------------------------------- a project of this test's own
# Cross-built with a toolchain file that finds packages under the Windows
# root only, and no hint where sfxpack is: the package's own copy of the
# root (SFX_TEST_PACKAGE_ROOT) stands for /usr/i686-w64-mingw32 as the
# installed package fills it.
cp -r "$root/tests/package/project" "$work/acme"
cp "$root/resources/icon/mainicon.ico" "$work/acme/acme.ico"
mkdir "$work/signer"
log openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Acme Test Signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/signer/signer.key" -out "$work/signer/signer.pem"
acme=$work/acme-build
export SFX_TEST_PACKAGE_ROOT=$work/root
log cmake -S "$work/acme" -B "$acme" --toolchain "$work/acme/mingw-only.cmake" -DSIGNER="$work/signer"
grep -q "^sfxpack_DIR:PATH=$work/root/usr/i686-w64-mingw32/lib/cmake/sfxpack$" "$acme/CMakeCache.txt"
check "find_package finds sfxpack under the Windows root, with the find-root modes ONLY" 0 $?
log cmake --build "$acme"
installer=$acme/dist/AcmeSetup.exe
json=$("$tool" list --json "$installer")
listing=$("$tool" list "$installer" | awk '/^FileSource/ {print $2, $3}' | xargs)
check "the project's installer carries its files" "Setup.exe compressed ReadMe.txt compressed notes.txt raw" "$listing"
for property in '"ProductName": "acme_tools"' '"FileVersion": "2.5.1"' '"ProductVersion": "2.5.1"' \
  '"CompanyName": "Acme Ltd"' '"LegalCopyright": "Acme"' '"FileDescription": "acme_tools"'; do
  [[ $json == *"$property"* ]]
  check "the installer's version information holds $property" 0 $?
done
texts=$("$tool" texts "$installer")
[[ $texts == *"window.product = Acme Tools 2.5"* && $texts == *"box.title = Acme Tools 2.5"* ]]
check "TITLE brands the window and the boxes" 0 $?
wrestool -l -t 14 "$installer" 2>/dev/null | grep -q .
check "ICON gives the installer an icon" 0 $?
log osslsigncode verify -CAfile "$work/signer/signer.pem" -in "$installer"
check "POST_PACK signed the installer" 0 $?
log "$tool" verify "$installer"
check "the signed installer verifies" 0 $?
"$tool" extract "$installer" -d "$work/acme-extracted" >/dev/null 2>&1
cmp -s "$acme/acme_setup.exe" "$work/acme-extracted/Setup.exe" && cmp -s "$work/acme/readme.txt" "$work/acme-extracted/ReadMe.txt"
check "the project's installer extracts its files byte for byte" 0 $?
cmp -s "$acme/dist/AcmePlain.exe" "$acme/kept.exe" && [[ $("$tool" list --json "$acme/dist/AcmePlain.exe") == *'"ProductName": "Acme Plain"'* ]]
check "a POST_PACK step that names only @PACKED@ leaves the installer as packed in OUTPUT" 0 $?

# cpack -G External: the installer of what the project installs, named and
# versioned as CPack names the package.
(cd "$acme" && cpack -G External) >>"$work/log" 2>&1
check "cpack -G External: exit code" 0 $?
cpacked=$acme/acme_tools-2.5.1-win32.exe
listing=$("$tool" list "$cpacked" 2>/dev/null | awk '/^FileSource/ {print $2, $3}' | xargs)
check "cpack -G External: the installed tree, the program as Setup.exe" "Setup.exe compressed notes.txt raw readme.txt compressed" "$listing"
json=$("$tool" list --json "$cpacked" 2>/dev/null)
for property in '"ProductName": "acme_tools"' '"FileVersion": "2.5.1"' '"CompanyName": "Acme Ltd"' \
  '"FileDescription": "Acme Tools Setup"' '"window.product": "Acme Tools 2.5"'; do
  [[ $json == *"$property"* ]]
  check "cpack -G External: the installer holds $property" 0 $?
done

listing=$("$tool" list "$acme/dist/AcmeZstd.exe" | awk '/^FileSource/ {print $2, $3}' | paste -sd' ')
check "ZSTD reaches pack" "Setup.exe zstd readme.txt zstd" "$listing"
listing=$("$tool" list "$acme/dist/AcmeTree.exe" | awk '/^FileSource/ {print $2, $3}' | paste -sd' ')
check "DIRECTORY carries the folder's tree under its paths, AS and RAW by those paths" \
  'docs\Guide.txt compressed readme.txt raw' "$listing"
launch=$("$tool" list --json "$acme/dist/AcmeQuiet.exe" | sed -n 's/.*"launch": //p')
check "RUN, ARGS and the launch flags reach the installer" \
  '{"program": "acme_setup.exe", "arguments": "-q /S", "startsWith": "program", "privateFolder": true, "passArgs": true, "wait": true, "cleanup": true, "silent": true, "admin": true}}' "$launch"

# A signing step that fails fails the build and leaves no installer that a
# later build would take for done; once it works again, the build signs.
rm -f "$installer"
printf 'Changed.\r\n' >>"$work/acme/readme.txt"
cmake -S "$work/acme" -B "$acme" -DSIGN_WITH_MISSING_KEY=ON >>"$work/log" 2>&1 && ! cmake --build "$acme" >>"$work/log" 2>&1
check "a failing POST_PACK fails the build" 0 $?
check "a failing POST_PACK leaves no installer" no "$([[ -e $installer ]] && echo yes || echo no)"
log cmake -S "$work/acme" -B "$acme" -DSIGN_WITH_MISSING_KEY=OFF
log cmake --build "$acme"
log osslsigncode verify -CAfile "$work/signer/signer.pem" -in "$installer"
check "the next build packs and signs" 0 $?
unset SFX_TEST_PACKAGE_ROOT

# What sfxpack_add_installer refuses, at configure time, in one line that
# names the function and the keyword.
while IFS='|' read -r what call expected; do
  out=$(cmake -S "$root/tests/package/refusals" -B "$work/refusal" -DCMAKE_PREFIX_PATH="$work/root/usr" \
    -DCALL="$call" 2>&1)
  rc=$?
  rm -rf "$work/refusal"
  [[ $rc != 0 && $out == *"$expected"* ]]
  check "configure refuses $what" 0 $?
done <<'EOF'
an unknown keyword after a list of files|sfxpack_add_installer(t OUTPUT a.exe FILES readme.txt VERSIONINFO ProductName=Acme)|sfxpack_add_installer(t): unknown keyword VERSIONINFO
an unknown keyword first|sfxpack_add_installer(t OUTPT a.exe FILES readme.txt)|sfxpack_add_installer(t): unknown keyword OUTPT
a keyword without its value|sfxpack_add_installer(t OUTPUT a.exe FILES readme.txt LEVEL)|sfxpack_add_installer(t): LEVEL takes a value
LEVEL with BEST|sfxpack_add_installer(t OUTPUT a.exe FILES readme.txt LEVEL 3 BEST)|sfxpack_add_installer(t): LEVEL and BEST do not go together
no files|sfxpack_add_installer(t OUTPUT a.exe)|sfxpack_add_installer(t): no files to carry
FILES with DIRECTORY|sfxpack_add_installer(t OUTPUT a.exe DIRECTORY tree FILES readme.txt)|sfxpack_add_installer(t): FILES and STORE do not go with DIRECTORY
a VERSION_INFO item without =|sfxpack_add_installer(t OUTPUT a.exe FILES readme.txt VERSION_INFO Acme)|sfxpack_add_installer(t): VERSION_INFO Acme: expected <key>=<value>
EOF

# ---------------------------------------------------------------- cmake --install
log cmake --install "$release" --prefix "$work/prefix"
installed=$(cd "$work/prefix" && find . -type f | sort | xargs)
check "cmake --install puts the package's files in place" "${contents//.\/usr\//./}" "$installed"

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
