#!/usr/bin/env bash
# Test of the end-to-end harness (lib.sh) with a tiny Windows program,
# fixtures/probe.c: tracing, decoding, message boxes, screens, child programs,
# closing from outside, crash detection, and the checks themselves.
#
# Usage: tests/e2e/selftest.sh        (E2E_KEEP=1 keeps the work folder)
# Work folder below E2E_WORKDIR, else TMPDIR, else /tmp.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

started=$(date +%s)

# --- the checks and the trace parser, without Wine ---------------------------
offline_tests() {
    E2E_WORK=$(mktemp -d "${E2E_WORKDIR:-${TMPDIR:-/tmp}}/e2e-offline.XXXXXX")
    trap 'rm -rf "$E2E_WORK"' EXIT
    E2E_VERBOSE=0
    e2e_check_eq "equal" abc abc
    e2e_check_eq "not equal" abc abd 2>/dev/null
    if out=$(e2e_summary); then echo "summary did not fail"; exit 1; fi
    [[ $out == "1 passed, 1 failed" ]] || { echo "summary: $out"; exit 1; }

    : >"$E2E_WORK/results"
    E2E_RUN_DIR=$E2E_WORK
    E2E_TRACE=$E2E_WORK/trace.log
    {
        printf '%s\n' '0030:0034:trace:loaddll:build_module Loaded L"Z:\\t\\main.exe" at 00400000: native'
        printf '%s\n' '0030:0034:Call KERNEL32.DeleteFileA(0040a000 "a,b) ret=00401000 \"q\" \\ \x01\xe9") ret=00401234'
        printf '%s\n' '0030:0034:Call user32.MessageBoxA(00000000,00402000 "",00403000 "T\r\n",00000010) ret=00405555'
        printf '%s\n' '0030:0034:Call user32.MessageBoxA(00000000,00402000 "x",00403000 "y",00000000) ret=00405556'
        printf '%s\n' '0030:0034:Ret  user32.MessageBoxA() retval=00000002 ret=00405556'
        printf '%s\n' '0030:0034:Ret  user32.MessageBoxA() retval=00000001 ret=00405555'
        printf '%s\n' '0030:0034:Ret  KERNEL32.DeleteFileA() retval=00000000 ret=00401234'
        printf '%s\n' '0030:0034:Call kernel32.DeleteFileW(00404000 L"w\00e9\20ac\t\d83d\de00") ret=00401240'
        printf '%s\n' '0030:0034:Call kernel32.CreateFileA(00404000 "abcdef"...,80000000) ret=00401244'
        printf '%s\n' 'wine: Unhandled page fault on read access to 00000000 at address 00401000'
        printf '%s\n' '0040:0044:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\explorer.exe" at 00400000: builtin'
        printf '%s\n' '0040:0044:Call KERNEL32.DeleteFileA(00000000) ret=00401234'
        printf '%s\n' '0050:0054:trace:loaddll:build_module Loaded L"C:\\t\\Setup.EXE" at 00400000: native'
        printf '%s\n' '0050:0054:Call KERNEL32.DeleteFileA(00000001) ret=00401234'
    } >"$E2E_TRACE"
    e2e_check_eq "calls: line form" \
        $'"a,b) ret=00401000 "q" \\\\ \\x01\\xe9"' "$(e2e_calls kernel32.DeleteFileA)"
    e2e_check_eq "calls: decoded string" \
        $'a,b) ret=00401000 "q" \\ \x01\xe9' "$(e2e_call_arg kernel32.DeleteFileA 1 1)"
    e2e_check_eq "calls: empty string and NULL" \
        $'00000000\t""\t"T\\r\\n"\t00000010\n00000000\t"x"\t"y"\t00000000' "$(e2e_calls user32.MessageBoxA)"
    local v
    v=$(e2e_call_arg user32.MessageBoxA 1 3; echo .)
    e2e_check_eq "calls: trailing CR LF kept" $'T\r\n.' "$v"
    e2e_check_eq "calls: return values of nested calls" $'00000001\n00000002' "$(e2e_rets user32.MessageBoxA)"
    e2e_check_eq "calls: wide string" $'w\xc3\xa9\xe2\x82\xac\t\xf0\x9f\x98\x80' "$(e2e_call_arg kernel32.DeleteFileW 1 1)"
    e2e_check_eq "calls: cut string" $'"abcdef"...\t80000000' "$(e2e_calls kernel32.CreateFileA)"
    e2e_check_eq "calls: bare function name" 2 "$(e2e_call_count MessageBoxA)"
    e2e_check_eq "calls: other module" 0 "$(e2e_call_count shell32.MessageBoxA)"
    e2e_check_eq "calls: all processes" 3 "$(e2e_call_count kernel32.DeleteFileA all)"
    e2e_check_eq "calls: child skips Wine's helpers" 00000001 "$(e2e_calls kernel32.DeleteFileA child)"
    e2e_check_eq "calls: by exe name" 00000001 "$(e2e_calls kernel32.DeleteFileA exe:setup.exe)"
    e2e_check_eq "calls: by pid" 00000000 "$(e2e_calls kernel32.DeleteFileA pid:40)"
    e2e_check_eq "calls: sequence" \
        $'kernel32.DeleteFileA\nuser32.MessageBoxA\nuser32.MessageBoxA\nkernel32.DeleteFileW\nkernel32.CreateFileA' \
        "$(e2e_call_sequence)"
    e2e_check_eq "trace pids" $'0030\tZ:\\t\\main.exe\n0040\tC:\\windows\\system32\\explorer.exe\n0050\tC:\\t\\Setup.EXE' \
        "$(e2e_trace_pids)"
    e2e_check "crash report found" _e2e_perl crash "$E2E_TRACE" >/dev/null
    out=$(e2e_summary) || { echo "offline checks failed: $out"; exit 1; }
    echo "offline: $out" >&2
}
(offline_tests) || { echo "0 passed, 1 failed"; exit 1; }

# --- under Wine --------------------------------------------------------------
e2e_init "${E2E_WORKDIR:-${TMPDIR:-/tmp}}"

probe="$E2E_WORK/probe.exe"
i686-w64-mingw32-gcc-posix -mwindows -static -O2 -o "$probe" "$here/fixtures/probe.c"

# Case 1: window, temporary folder, message box, marker file, exit code.
e2e_new_prefix box
probe_win=$(WINEDEBUG=-all winepath -w "$probe" 2>/dev/null)
temp_win=$(e2e_temp_win)
temp_dir=$(e2e_temp_dir)
e2e_check "temporary folder is C:\\users\\<user>\\Temp\\" \
    bash -c '[[ $1 == "C:\\users\\"*"\\Temp\\" ]]' _ "$temp_win"
e2e_check "temporary folder exists on the Unix side" test -d "$temp_dir"

cwd="$E2E_CASE_DIR/cwd"
mkdir -p "$cwd"
shot="$E2E_CASE_DIR/at-messagebox.png"
e2e_screenshot_at_call user32.MessageBoxA "$shot"
E2E_CWD=$cwd e2e_run_traced "$probe" "first arg" second
wid=$(e2e_wait_window "Probe Box" 30)
e2e_pass "message box appeared"
e2e_screenshot "$E2E_CASE_DIR/box.png"
read -r bx by bw bh < <(e2e_window_geometry "$wid")
e2e_check "message box geometry is on the screen" \
    test "$bx" -ge 0 -a "$by" -ge 0 -a $((bx + bw)) -le 1024 -a $((by + bh)) -le 768
e2e_check_eq "window geometry by title" "$bx $by $bw $bh" "$(e2e_window_geometry "Probe Box")"
e2e_press_ok "$wid"
e2e_wait_window_gone "$wid" 10
e2e_wait_exit 30
e2e_check_eq "exit code" 3 "$E2E_EXIT"
e2e_check_eq "exit code from the file" 3 "$(e2e_exit_code)"

e2e_check_eq "MessageBoxA called once" 1 "$(e2e_call_count user32.MessageBoxA)"
e2e_check_eq "MessageBoxA owner" 00000000 "$(e2e_call_arg user32.MessageBoxA 1 1)"
text=$(e2e_call_arg user32.MessageBoxA 1 2; echo .)
e2e_check_eq "MessageBoxA text" $'Line one\r\nLine "two"\tC:\\dir\\ caf\xe9\r\nLine three.' "$text"
e2e_check_eq "MessageBoxA title" "Probe Box" "$(e2e_call_arg user32.MessageBoxA 1 3)"
e2e_check_eq "MessageBoxA flags" 00011010 "$(e2e_call_arg user32.MessageBoxA 1 4)"
e2e_check_eq "MessageBoxA line form" \
    $'00000000\t"Line one\\r\\nLine "two"\\tC:\\\\dir\\\\ caf\\xe9\\r\\nLine three"\t"Probe Box"\t00011010' \
    "$(e2e_calls user32.MessageBoxA)"
e2e_check_eq "MessageBoxA returned IDOK" 00000001 "$(e2e_rets user32.MessageBoxA)"
e2e_check_eq "GetTempPathA called once" 1 "$(e2e_call_count kernel32.GetTempPathA)"
e2e_check_eq "GetTempPathA buffer size" 00000105 "$(e2e_call_arg kernel32.GetTempPathA 1 1)"
e2e_check_eq "GetTempPathA length" "$(printf '%08x' "${#temp_win}")" "$(e2e_rets kernel32.GetTempPathA)"
e2e_check_eq "CreateFileA of the marker" "${temp_win}probe.txt" "$(e2e_call_arg kernel32.CreateFileA 1 1)"
e2e_check_eq "UpdateWindow before GetTempPathA before MessageBoxA" \
    $'user32.updatewindow\nkernel32.gettemppatha\nuser32.messageboxa\nkernel32.createfilea' \
    "$(e2e_call_sequence | tr '[:upper:]' '[:lower:]')"
cwd_win=$(WINEDEBUG=-all winepath -w "$cwd" 2>/dev/null)
argv0=$(sed -n 2p "$temp_dir/probe.txt" | tr -d '\r')
e2e_check "argv[0] names probe.exe" bash -c '[[ ${1,,} == "argv[0]="*probe.exe ]]' _ "$argv0"
e2e_check_file_eq "marker file" "$temp_dir/probe.txt" \
    "cwd=$cwd_win"$'\r\n'"$argv0"$'\r\nargv[1]=first arg\r\nargv[2]=second\r\n'

e2e_wait_screenshot "$shot" 10 && e2e_pass "screenshot at MessageBoxA taken inside the call"
e2e_check_eq "screenshot size" "1024 768" "$(e2e_image_size "$shot")"
e2e_check_eq "box screenshot size" "1024 768" "$(e2e_image_size "$E2E_CASE_DIR/box.png")"
e2e_check_eq "Probe window at (100,100), 240x120" "100 100 240 120" "$(e2e_shot_window_geometry "$shot" Probe)"
e2e_crop "$shot" "$E2E_CASE_DIR/probe-client.png" 120 150 40 20
e2e_check_eq "Probe window painted when MessageBoxA is called" "srgb(0,128,0)" \
    "$(convert "$E2E_CASE_DIR/probe-client.png" -format '%[pixel:p{0,0}]' info: 2>/dev/null)"
e2e_assert_no_crash "no crash (box)"

# Case 2: TMP moved to a mapped drive's root, ShellExecuteA of a child program
# (the screenshot is armed before the case exists).
shot="$E2E_WORK/at-shellexecute.png"
e2e_screenshot_at_call shell32.ShellExecuteA "$shot"
e2e_new_prefix spawn
mkdir -p "$E2E_CASE_DIR/tdrive"
e2e_map_drive T "$E2E_CASE_DIR/tdrive"
e2e_set_tmp 'T:\'
e2e_check_eq "moved temporary folder" 'T:\' "$(e2e_temp_win)"
e2e_check_eq "moved temporary folder on the Unix side" "$E2E_CASE_DIR/tdrive" "$(realpath "$(e2e_temp_dir)")"
e2e_run_traced "$probe" spawn
e2e_wait_screenshot "$shot" 30 && e2e_pass "screenshot at ShellExecuteA taken inside the call"
e2e_check_eq "Probe window at ShellExecuteA" "100 100 240 120" "$(e2e_shot_window_geometry "$shot" Probe)"
e2e_wait_exit 30
e2e_check_eq "exit code after PostQuitMessage(0)" 0 "$E2E_EXIT"
e2e_wait_proc_gone probe.exe 30
e2e_wait_file "$E2E_CASE_DIR/tdrive/child.txt" 10
e2e_check_eq "ShellExecuteA arguments" \
    "00000000"$'\t"open"\t'"\"${probe_win//\\/\\\\}\""$'\t"child one two"\t"T:\\\\"\t00000001' \
    "$(e2e_calls shell32.ShellExecuteA)"
e2e_check "ShellExecuteA succeeded (> 32)" test $((16#$(e2e_rets shell32.ShellExecuteA))) -gt 32
e2e_check_eq "PostQuitMessage(0)" 00000000 "$(e2e_calls user32.PostQuitMessage)"
e2e_check_eq "the child is traced under its own pid" 1 "$(e2e_call_count kernel32.GetTempPathA child:probe.exe)"
e2e_check_eq "the child's marker" 'T:\child.txt' "$(e2e_call_arg kernel32.CreateFileA 1 1 child)"
e2e_check_eq "no CreateFileA by the main program" 0 "$(e2e_call_count kernel32.CreateFileA)"
e2e_check_eq "first pid runs probe.exe" "$probe_win" "$(e2e_trace_pids | head -n1 | cut -f2)"
e2e_check_file_eq "child marker file" "$E2E_CASE_DIR/tdrive/child.txt" \
    $'cwd=T:\\\r\nargv[0]='"$probe_win"$'\r\nargv[1]=child\r\nargv[2]=one\r\nargv[3]=two\r\n'
e2e_assert_no_crash "no crash (spawn)"

# Case 3: closing from outside (taskkill without /f sends WM_CLOSE).
e2e_new_prefix close
e2e_run_traced "$probe" wait
wid=$(e2e_wait_window "Probe Wait" 30)
e2e_check_eq "the program runs as one Unix process" "$E2E_PID" "$(e2e_unix_pids probe.exe)"
e2e_check "wine taskkill /im probe.exe" e2e_close_app probe.exe
e2e_wait_window_gone "$wid" 10
e2e_wait_exit 30
e2e_check_eq "exit code after WM_CLOSE" 0 "$E2E_EXIT"
e2e_assert_no_crash "no crash (close)"

# Case 4: a crash is noticed.
e2e_new_prefix crash
e2e_run_traced "$probe" crash
deadline=$(_e2e_deadline 30)
until e2e_crashed 2>/dev/null; do
    _e2e_before "$deadline" || break
    sleep 0.1
done
e2e_check "crash detected" e2e_crashed
e2e_wait_window "Program Error" 30 >/dev/null && e2e_pass "winedbg's dialog shows"
e2e_end_prefix
e2e_check_eq "no Wine process left after e2e_end_prefix" "" "$(_e2e_prefix_pids "$E2E_CASE_DIR/prefix")"

echo "selftest took $(($(date +%s) - started)) s" >&2
e2e_summary
