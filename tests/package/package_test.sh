#!/usr/bin/env bash
# sfxpack as users install it: the Debian package cpack makes from the
# release build, unpacked into a folder of its own (not /usr, which it was
# made for), holds the program, its manual page and the CMake package; the
# example project builds its installer against that package, and packs
# again only when a file it carries changes. cmake --install puts the same
# files in place. Needs build/release from scripts/build.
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
check "the package's files" "./usr/bin/sfxpack ./usr/lib/cmake/sfxpack/sfxpackConfig.cmake ./usr/lib/cmake/sfxpack/sfxpackConfigVersion.cmake ./usr/share/man/man1/sfxpack.1" "$contents"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]]
check "the package depends on the libraries the program links ($depends)" 0 $?

dpkg-deb -x "$deb" "$work/root"
tool=$work/root/usr/bin/sfxpack
check "the packaged sfxpack runs" "sfxpack $(sed -n 's/^project(sfx .*VERSION \([0-9.]*\)).*/\1/p' "$root/CMakeLists.txt")" "$("$tool" --version)"
file -b "$tool" | grep -q ', stripped'
check "the packaged sfxpack is stripped" 0 $?

# The manual page says what --help says: every line of every command's help is on it.
page=$(MANWIDTH=200 man -l -P cat "$work/root/usr/share/man/man1/sfxpack.1" 2>/dev/null)
[[ $page == *"SFXPACK(1)"* && $page == *"EXIT STATUS"* ]]
check "man -l shows the page" 0 $?
for command in "" pack payload list extract verify dump form compress expand resource "resource list" \
  "resource get" "resource set"; do
  missing=0
  # shellcheck disable=SC2086
  while IFS= read -r line; do
    [[ -z ${line// /} ]] && continue
    grep -qF -- "$line" <<<"$page" || { missing=$((missing + 1)); echo "  not on the page: $line"; }
  done < <("$tool" $command --help)
  check "the page holds sfxpack $command --help" 0 "$missing"
done

# ---------------------------------------------------------------- the example project
cp -r "$root/examples/hello" "$work/src"
build=$work/hello
log cmake -S "$work/src" -B "$build" --toolchain "$work/src/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$work/root/usr"
log cmake --build "$build"
installer=$build/installer/hello-installer.exe
listing=$("$tool" list "$installer" | awk '/^FileSource/ {print $2, $3}' | xargs)
check "the example's installer carries its files" "Setup.exe compressed ReadMe.txt compressed picture.bmp raw" "$listing"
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

# ---------------------------------------------------------------- cmake --install
log cmake --install "$release" --prefix "$work/prefix"
installed=$(cd "$work/prefix" && find . -type f | sort | xargs)
check "cmake --install puts the package's files in place" "${contents//.\/usr\//./}" "$installed"

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
