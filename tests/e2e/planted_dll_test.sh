#!/usr/bin/env bash
# DLLs planted beside the program (the Downloads folder attack): copies of a
# stand-in DLL that leaves a marker when loaded, under the names of system
# DLLs that the programs, or the DLLs they load, might look for. Install.exe
# and sfxpack.exe run beside them as usual, and none of them is loaded. A
# control run loads one on purpose, so a marker that never appears cannot
# pass for safety. And the installer's manifest asks for no elevation.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_products install_exe sfxpack_exe sfxpack

# What the programs link at load time, what those pull in, and what Windows
# and Wine load on the way (themes, input methods, the shell's helpers).
names=(
  shell32 shcore shlwapi windows.storage propsys version uxtheme dwmapi comctl32 imm32 msctf
  ole32 oleaut32 combase rpcrt4 sechost advapi32 cryptbase bcrypt crypt32 wintrust userenv profapi
  winmm dbghelp setupapi cfgmgr32 apphelp secur32 sspicli netapi32 mpr linkinfo ntshrui cscapi
  usp10 msimg32 gdiplus textshaping win32u msvcrt ucrtbase libwinpthread-1 libgcc_s_dw2-1 libstdc++-6
)

e2e_init "${TMPDIR:-/tmp}"
planted="$E2E_WORK/planted.dll"
i686-w64-mingw32-gcc-posix -shared -O2 -o "$planted" "$here/fixtures/planted.c"

plant() {  # FOLDER: the stand-ins beside a program
  local name
  for name in "${names[@]}"; do cp "$planted" "$1/$name.dll"; done
}
markers() {  # FOLDER: the names of the stand-ins that were loaded
  find "$1" -maxdepth 1 -name '*.loaded' -printf '%f ' | sort
}

# ---------------------------------------------------------------- control
e2e_new_prefix control
cp "$planted" "$E2E_CASE_DIR/control.dll"
e2e_run_traced rundll32.exe "$(WINEDEBUG=-all winepath -w "$E2E_CASE_DIR/control.dll"),Entry"
e2e_wait_file "$E2E_CASE_DIR/control.dll.loaded" 60 || true
e2e_check "control: a stand-in that is loaded leaves its marker" test -e "$E2E_CASE_DIR/control.dll.loaded"
e2e_wait_exit 60 || true

# ---------------------------------------------------------------- Install.exe
e2e_new_prefix install
mkdir -p "$E2E_CASE_DIR/Downloads"
cp "$install_exe" "$E2E_CASE_DIR/Downloads/Install.exe"
plant "$E2E_CASE_DIR/Downloads"
e2e_run_traced "$E2E_CASE_DIR/Downloads/Install.exe"
e2e_wait_exit 60 || true
e2e_check_eq "Install.exe: exit code" 0 "$E2E_EXIT"
e2e_check_eq "Install.exe: Setup.exe started" "$(e2e_temp_win)Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3)"
e2e_check_eq "Install.exe: no planted DLL loaded" "" "$(markers "$E2E_CASE_DIR/Downloads")"
e2e_assert_no_crash "Install.exe"

# ---------------------------------------------------------------- sfxpack.exe
e2e_new_prefix sfxpack
mkdir -p "$E2E_CASE_DIR/Downloads"
cp "$sfxpack_exe" "$install_exe" "$E2E_CASE_DIR/Downloads/"
plant "$E2E_CASE_DIR/Downloads"
E2E_CWD="$E2E_CASE_DIR/Downloads" e2e_run_traced "$E2E_CASE_DIR/Downloads/sfxpack.exe" verify Install.exe
e2e_wait_exit 60 || true
e2e_check_eq "sfxpack.exe: exit code" 0 "$E2E_EXIT"
e2e_check "sfxpack.exe: verify ran" grep -q '^OK: 15 files' "$E2E_STDOUT"
e2e_check_eq "sfxpack.exe: no planted DLL loaded" "" "$(markers "$E2E_CASE_DIR/Downloads")"
e2e_assert_no_crash "sfxpack.exe"

# ---------------------------------------------------------------- the manifest
if command -v wrestool >/dev/null; then
  manifest=$(wrestool -x --raw -t 24 "$install_exe" 2>/dev/null | tr -d '\r')
  e2e_check "Install.exe: the manifest asks to run as the user (asInvoker)" \
    grep -Eq "<requestedExecutionLevel[^>]*level=[\"']asInvoker[\"']" <<<"$manifest"
  e2e_check "Install.exe: and no UI access" grep -Eq "uiAccess=[\"']false[\"']" <<<"$manifest"
else
  e2e_fail "the manifest: wrestool is needed to read it"
fi

e2e_summary
