#!/usr/bin/env bash
# Installers made by sfxpack pack under Wine inside Xvfb: a branded one shows
# its author's version information (read through GetFileVersionInfoA and
# VerQueryValueA), icon (as LoadImageA picks its images), window texts and box
# texts; an unbranded one shows every text exactly as the stub always has.
# Needs out/ from scripts/build.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_products sfxpack

# The panels' texts as they are painted, besides the usual calls.
E2E_RELAY_INCLUDE="$E2E_DEFAULT_RELAY_INCLUDE;user32.DrawTextA"
e2e_init "${TMPDIR:-/tmp}"
fx="$E2E_WORK/fixtures"
mkdir -p "$fx"
i686-w64-mingw32-gcc-posix -O2 -static -o "$fx/verinfo.exe" "$here/fixtures/verinfo.c" -lversion
i686-w64-mingw32-gcc-posix -O2 -static -o "$fx/iconinfo.exe" "$here/fixtures/iconinfo.c" -lgdi32

# No Setup.exe in either payload, so each shows the missing-setup box.
cd "$fx"
printf 'hello\r\n' >hello.txt
# Two images Windows picks by size: red at 16x16, blue at 32x32.
convert -size 16x16 xc:red -size 32x32 xc:blue brand.ico
# %% is one % in every text: in one the installer fills in (%s) and in one it shows as it is.
printf '%s\n' 'window.status = Acme wird vorbereitet …' 'status.launching = Fertig. Setup startet …' \
  'box.setup-missing.1 = Das Setup-Programm fehlt (100 %% sicher).' \
  'box.setup-missing.2 = Datei „%s“ nicht gefunden (%% geprüft).' \
  'box.remove-temp-files = Bitte leeren Sie Ihren Temp-Ordner.' >de.txt
"$sfxpack" pack -o branded.exe --version-info ProductName="Acme Tools" --version-info FileVersion=2.5.1.7 \
  --version-info CompanyName="Acme Ltd" --version-info LegalCopyright="© 2026 Acme Ltd" \
  --version-info OriginalFilename=branded.exe --icon brand.ico --title "Acme Tools Setup" --texts de.txt hello.txt 2>/dev/null
"$sfxpack" pack -o plain.exe hello.txt 2>/dev/null
cd "$E2E_WORK"

not_in() { ! grep -q -F "$1" "$2"; }
cp1252() { printf '%s' "$1" | iconv -f UTF-8 -t CP1252; }

# The texts DrawTextA was given, one a line, into FILE.
painted() {
  local n count
  count=$(e2e_call_count user32.DrawTextA)
  for ((n = 1; n <= count; n++)); do
    e2e_call_arg user32.DrawTextA "$n" 2
    echo
  done >"$1"
}

run_box_case() {  # CASE EXE TITLE: runs EXE, answers its box
  e2e_new_prefix "$1"
  cp "$2" "$E2E_CASE_DIR/"
  e2e_run_traced "$E2E_CASE_DIR/$(basename "$2")"
  local wid
  if wid=$(e2e_wait_window "$3" 60); then
    e2e_press_ok "$wid"
    e2e_wait_window_gone "$wid" 30 || true
  else
    e2e_fail "$1: the missing-setup box titled $3 appears"
  fi
  e2e_wait_exit 60 || true
  e2e_check_eq "$1: exit code" 0 "$E2E_EXIT"
  e2e_assert_no_crash "$1"
}

# ---------------------------------------------------------------- version information, as Windows reads it
e2e_new_prefix version
WINEDEBUG=-all timeout 60 wine "$fx/verinfo.exe" "$fx/branded.exe" ProductName FileVersion ProductVersion \
  CompanyName LegalCopyright FileDescription OriginalFilename </dev/null >"$E2E_CASE_DIR/branded.txt" 2>/dev/null || true
e2e_check_eq "version: branded" "$(cat "$E2E_CASE_DIR/branded.txt")" "$(printf '%s\r\n' fixed.signature=FEEF04BD \
  fixed.FileVersion=2.5.1.7 fixed.ProductVersion=2.5.1.7 translation=040904B0 "ProductName=Acme Tools" \
  FileVersion=2.5.1.7 ProductVersion=2.5.1.7 "CompanyName=Acme Ltd" "LegalCopyright=$(cp1252 '© 2026 Acme Ltd')" \
  "FileDescription=Acme Tools" OriginalFilename=branded.exe)"
WINEDEBUG=-all timeout 60 wine "$fx/verinfo.exe" "$fx/plain.exe" FileDescription FileVersion ProductName \
  </dev/null >"$E2E_CASE_DIR/plain.txt" 2>/dev/null || true
e2e_check_eq "version: the neutral default" "$(cat "$E2E_CASE_DIR/plain.txt")" "$(printf '%s\r\n' fixed.signature=FEEF04BD \
  fixed.FileVersion=1.0.0.0 fixed.ProductVersion=1.0.0.0 translation=040904B0 FileDescription=Installer \
  FileVersion=1.0.0.0 "ProductName is missing")"
sfxpack_exe="$root/out/win32/sfxpack.exe"
version=$("$sfxpack" --version)
WINEDEBUG=-all timeout 60 wine "$fx/verinfo.exe" "$sfxpack_exe" ProductName FileVersion OriginalFilename \
  </dev/null >"$E2E_CASE_DIR/sfxpack.txt" 2>/dev/null || true
e2e_check_eq "version: sfxpack.exe's own" "$(cat "$E2E_CASE_DIR/sfxpack.txt")" "$(printf '%s\r\n' fixed.signature=FEEF04BD \
  "fixed.FileVersion=${version#sfxpack }.0" "fixed.ProductVersion=${version#sfxpack }.0" translation=040904B0 \
  "ProductName=Moranvista Install Wizard" "FileVersion=${version#sfxpack }" OriginalFilename=sfxpack.exe)"
e2e_check "sfxpack.exe: runs as the invoker" grep -q 'requestedExecutionLevel level="asInvoker"' \
  <(wrestool -x --raw -t24 "$sfxpack_exe")
e2e_check "sfxpack.exe: its own icon" test "$(wrestool -l "$sfxpack_exe" | grep -c -e '--type=14' -e '--type=3 ')" = 2

# ---------------------------------------------------------------- the icon, as Windows picks its images
e2e_new_prefix icon
WINEDEBUG=-all timeout 60 wine "$fx/iconinfo.exe" "$fx/branded.exe" 16 32 </dev/null >"$E2E_CASE_DIR/branded.txt" 2>/dev/null || true
e2e_check_eq "icon: each size from its own image" "$(printf '%s\r\n' "16: 16x16 #FF0000" "32: 32x32 #0000FF")" \
  "$(cat "$E2E_CASE_DIR/branded.txt")"
WINEDEBUG=-all timeout 60 wine "$fx/iconinfo.exe" "$fx/plain.exe" 32 </dev/null >"$E2E_CASE_DIR/plain.txt" 2>/dev/null || true
e2e_check "icon: an unbranded installer keeps the stub's" grep -q "^32: 32x32 " "$E2E_CASE_DIR/plain.txt"
e2e_check "icon: ... which is not the branded one" not_in "#0000FF" "$E2E_CASE_DIR/plain.txt"

# ---------------------------------------------------------------- branded: the window and the box
run_box_case branded "$fx/branded.exe" "Acme Tools Setup"
temp_win=$(e2e_temp_win)
e2e_check_eq "branded: box title" "Acme Tools Setup" "$(e2e_call_arg user32.MessageBoxA 1 3)"
e2e_check_eq "branded: box text" "$(cp1252 "$(printf 'Das Setup-Programm fehlt (100 %% sicher).\r\nDatei „%sSetup.exe“ nicht gefunden (%% geprüft).\r\nBitte leeren Sie Ihren Temp-Ordner.\r\n\r\n' "$temp_win")")" \
  "$(e2e_box_text 1)"
painted "$E2E_CASE_DIR/painted.txt"
for text in "Acme Tools Setup  " "Acme wird vorbereitet …" "Fertig. Setup startet …"; do
  e2e_check "branded: the window paints \"$text\"" grep -q -x -F "$(cp1252 "$text")" "$E2E_CASE_DIR/painted.txt"
done
e2e_check "branded: the stub's product line is not painted" not_in "Moranvista" "$E2E_CASE_DIR/painted.txt"

# ---------------------------------------------------------------- unbranded: every text as the stub has it
run_box_case plain "$fx/plain.exe" "Moranvista Install Wizard"
e2e_check_eq "plain: box text" "$(printf 'Could not find the setup the application.\r\nReason: File "%sSetup.exe" not present.\r\nPlease remove all files inside your temp folder and try again.\r\n\r\n' "$(e2e_temp_win)")" \
  "$(e2e_box_text 1)"
painted "$E2E_CASE_DIR/painted.txt"
for text in "Moranvista Install Wizard  " "Installing Files. Please Wait..." "File copy complete. Launching Setup..."; do
  e2e_check "plain: the window paints \"$text\"" grep -q -x -F "$text" "$E2E_CASE_DIR/painted.txt"
done

e2e_summary
