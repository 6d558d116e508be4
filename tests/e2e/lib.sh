# shellcheck shell=bash
# End-to-end harness: real Windows programs under Wine inside Xvfb.
#
# Source this file from a bash test script (it is safe under set -euo pipefail):
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   e2e_start install_exe sfxpack
#   e2e_new_prefix basic
#   e2e_run_traced "$exe" arg1
#   wid=$(e2e_wait_window "Title" 20); e2e_press_ok "$wid"
#   e2e_wait_exit 30
#   e2e_check_eq "exit code" 0 "$E2E_EXIT"
#   e2e_summary
#
# Every run has its own work folder, X display (Xvfb), template prefix and case
# prefixes, so several runs can go side by side. Nothing waits with a fixed
# sleep: every wait is a polling loop with a timeout (in seconds). Processes are
# stopped by process id, never by name. Diagnostics go to stderr; only
# e2e_summary (and functions that print a value) write to stdout.
#
# Set up
#   e2e_products NAME...      Set here (this folder), root (the project's) and,
#                             for each NAME, the variable of that name to the
#                             product of scripts/build: sfxpack (out/host/sfxpack),
#                             sfxpack_exe, install_exe, setup_exe (out/win32/).
#                             Ends the script ("NAME_test: run scripts/build
#                             first") when one is missing.
#   e2e_start NAME...         e2e_products NAME..., then e2e_init "${TMPDIR:-/tmp}":
#                             the start of a test script of this folder.
#   e2e_init WORKDIR          Make a per-run work folder below WORKDIR, start Xvfb
#                             on a free display, make the template prefix, and
#                             register e2e_cleanup with trap EXIT. Sets E2E_WORK,
#                             DISPLAY, E2E_XVFB_PID, E2E_TEMPLATE, and a private
#                             HOME (so Wine never writes into the real one).
#   e2e_new_prefix NAME       Copy the template into a case prefix, start its
#                             persistent wineserver, run one untraced wine command
#                             and export WINEPREFIX. Ends the previous case
#                             (unless E2E_KEEP_PREFIXES=1). Sets E2E_CASE_DIR.
#   e2e_end_prefix            Stop the current case's Wine processes and remove its
#                             prefix copy (its logs, traces and screenshots stay).
#   e2e_wine ARGS...          Run wine untraced in the case prefix (output to the
#                             case's wine.log), e.g. e2e_wine attrib +r 'C:\x'.
#   e2e_temp_win              The Windows temporary folder GetTempPathA gives
#                             (with the trailing backslash), e.g.
#                             C:\users\root\Temp\ (the user name is the Unix one).
#   e2e_temp_dir              The same as a Unix path (winepath -u), ending in /.
#   e2e_set_tmp WINPATH       Set TMP and TEMP in HKCU\Environment (takes effect
#                             for programs started afterwards).
#   e2e_map_drive LETTER DIR  Map a drive letter to a Unix folder (dosdevices).
#   e2e_set_relay_include L   Change the traced function list of the case prefix.
#   e2e_on_exit CMD           Run CMD (eval) at the start of e2e_cleanup.
#
# Running
#   e2e_run_traced EXE [ARGS...]
#                             Start wine EXE with WINEDEBUG=+pid,+relay,+loaddll
#                             (only the RelayInclude list is traced; loaddll names
#                             each traced process' exe) and return at once. Runs in
#                             the current folder, or in E2E_CWD if set. Sets E2E_PID
#                             (Unix pid of the wine process, which is the Windows
#                             process itself), E2E_TRACE (trace = wine's stderr),
#                             E2E_STDOUT and E2E_RUN_DIR.
#   e2e_wait_exit TIMEOUT     Wait until that wine ends; sets E2E_EXIT to its exit
#                             status (= the program's exit code). Returns 1 (and
#                             counts a failure) on timeout or when a crash report
#                             shows up in the trace (it stops waiting at once).
#                             Note: wine returns while a started child still runs.
#   e2e_exit_code             Print the exit status of the last run (or "running").
#   e2e_unix_pids EXE         Unix pids of the prefix's processes running EXE
#                             (found by WINEPREFIX in /proc/*/environ and by the
#                             exe name in the command line).
#   e2e_wait_proc_gone EXE T  Wait until no process of the prefix runs EXE.
#   e2e_wait_file PATH T      Wait until PATH exists.
#
# Reading the trace (of the last run; WHICH selects the process, default main)
#   WHICH: main      the program under test (the first pid in the trace)
#          child     every other pid whose exe is not below C:\windows\ (not
#                    Wine's helpers: explorer, winedbg, conhost, ...)
#          exe:NAME  pids whose exe is NAME (case-insensitive, e.g. exe:Setup.exe)
#          child:NAME  like exe:NAME but not the main pid
#          pid:HEX   one Windows pid as printed in the trace
#          all       every pid
#   FUNC is module.Function, e.g. user32.MessageBoxA or kernel32.DeleteFileA
#   (the module matches case-insensitively: Wine prints KERNEL32.X as imported;
#   KERNELBASE names match nothing); a bare Function matches any module.
#   e2e_calls FUNC [WHICH]    One line per call, arguments separated by TABs:
#                             numbers as Wine prints them (8 hex digits, NULL is
#                             00000000), strings as "text" with \\ \r \n \t \xNN
#                             escapes (empty string: ""), a string Wine cut short
#                             is followed by ... (Wine keeps about 290 escaped
#                             characters of a string: keep test paths short).
#   e2e_call_arg FUNC N K [WHICH]
#                             The exact decoded bytes of argument K of call N (both
#                             from 1): a string's text (ANSI bytes as the program
#                             passed them, wide strings as UTF-8) or a number.
#                             $(...) drops trailing newlines; for exact bytes use
#                             v=$(e2e_call_arg ...; echo .); v=${v%.}
#   e2e_call_count FUNC [WHICH]
#   e2e_rets FUNC [WHICH]     The return value of each call (hex), "?" if none.
#   e2e_call_sequence [WHICH] The traced calls in order, one module.Function a line
#                             (module in lower case).
#   e2e_trace_pids            "PID<TAB>EXE PATH" for every process in the trace.
#
# Windows and screens (xdotool on the run's display; no window manager)
#   e2e_wait_window TITLE T [NOT_WID...]
#                             Print the id of a visible window titled exactly TITLE
#                             (other than the NOT_WIDs) once there is one.
#   e2e_press_ok WID          Focus it and press (and release) Return.
#   e2e_press_ok_on_report TITLE T  Press OK on the exception box titled TITLE
#                             (the application title; the hidden application
#                             window of that title, shown first, is skipped).
#   e2e_box_text [N]          The exact text of MessageBoxA call N (default 1).
#   e2e_press_key WID KEY     The same with another key (e.g. Escape).
#   e2e_wait_window_gone WID T
#   e2e_window_geometry TITLE|WID   Print "X Y WIDTH HEIGHT" (outer frame).
#   e2e_screenshot OUT.png    The whole screen (1024x768).
#   e2e_screenshot_at_call FUNC OUT.png [WHICH] [N]
#                             Arm a screenshot for the NEXT e2e_run_traced (may be
#                             called before e2e_new_prefix). A background watcher
#                             follows the trace; on call N (default 1) of FUNC by
#                             WHICH (default main) it stops that process (SIGSTOP on
#                             its Unix pid), takes the screen, lists the visible
#                             windows (OUT.png.windows: WID X Y W H NAME, tab-
#                             separated), and lets it go on (SIGCONT). Once the
#                             process stands still it checks that the call has not
#                             returned yet, so the picture is of the inside of it.
#                             The watcher reacts within a few ms: only calls that
#                             last (ShellExecuteA, MessageBoxA) are caught inside;
#                             quick ones (GetTempPathA, UpdateWindow,
#                             PostQuitMessage) are usually reported "late".
#   e2e_wait_screenshot OUT.png T   Wait for that screenshot; 0 if it was taken
#                             inside the call, else counts a failure.
#   e2e_shot_window_geometry OUT.png TITLE   "X Y W H" of TITLE at that moment.
#   e2e_crop IN.png OUT.png X Y W H
#   e2e_image_size FILE       Print "WIDTH HEIGHT".
#   e2e_close_app EXE         wine taskkill /im EXE (no /f): WM_CLOSE to its
#                             top-level windows, as the task bar's Close does.
#
# Crashes
#   e2e_crashed               True if a run of this case shows a Wine crash report
#                             (page fault, Unhandled exception, err:seh) or a
#                             winedbg window/process exists.
#   e2e_assert_no_crash [WHAT]   The same as a counted check.
#
# Checks (each prints "ok - WHAT" or "FAIL - WHAT: ..." and is counted)
#   e2e_pass WHAT / e2e_fail WHAT [DETAIL]
#   e2e_check WHAT CMD [ARGS...]       passes if CMD succeeds
#   e2e_check_eq WHAT EXPECTED ACTUAL  exact string comparison
#   e2e_check_file_eq WHAT FILE EXPECTED_TEXT   exact bytes of FILE
#   e2e_check_same_files WHAT FILE1 FILE2
#   e2e_summary               Print "N passed, M failed"; non-zero if M > 0.
#   e2e_cleanup               (trap EXIT) Stop every prefix's processes
#                             (wineserver -k; wineserver -w; then by pid), stop Xvfb
#                             by pid, remove the work folder unless E2E_KEEP=1. If
#                             the script ends without e2e_summary, it prints it and
#                             the script fails.
#
# Settings (environment): E2E_RELAY_INCLUDE (traced functions, ;-separated, read
# by e2e_init), E2E_KEEP=1, E2E_KEEP_PREFIXES=1, E2E_CWD, E2E_VERBOSE (0: do not
# echo passed checks), E2E_SHOT_TIMEOUT (watcher lifetime, default 120 s).
#
# Wine facts seen with Debian's wine 8 (32-bit) that tests depend on
# - Trace lines are "PID:TID:Call module.Func(args) ret=CALLER" and
#   "PID:TID:Ret  module.Func() retval=VALUE ret=CALLER". Besides the include
#   list, relay always prints "Call PE DLL", "Call window proc", "Call dialog
#   proc" and "Call TLS callback" lines; they are skipped.
# - ANSI strings escape \n \r \t \" \\ and other bytes as \xNN (lower case);
#   wide strings (L"...") use \NNNN, four hex digits without an x. A cut string
#   ends in "... (closing quote, then three dots).
# - The first window a program makes starts explorer.exe /desktop; it, and on a
#   crash winedbg and conhost, inherit WINEDEBUG and the trace file, so they
#   appear under their own pids and keep writing after the program has ended.
#   That is why the trace is a file (a FIFO would never see its end) and why
#   calls are read per pid.
# - The pid of "wine EXE" is the Windows process (the loader execs); Wine then
#   rewrites /proc/PID/cmdline to the Windows command line ("probe.exe a b").
#   winedbg shows as "winedbg --auto ...". Ended processes may stay zombies (no
#   init reaps them in a container): kill -0 is no test of life here.
# - A crash prints "wine: Unhandled page fault on ... starting debugger..." and
#   opens "Program Error" (class winedbg.exe) and "Wine Debugger" (conhost.exe);
#   the program waits for them. e2e_wait_exit notices the report and stops.
# - Debian's wineserver wrapper adds -p0 (wineserver -p becomes -p0 -p) and the
#   server socket lives in $TMPDIR/wine-XXXXXX/ (named in $WINEPREFIX/wineserver),
#   left behind after the server ends: TMPDIR points into the work folder.
# - wineserver -k writes the registry to disk; until then user.reg is stale.
# - Without a window manager (Managed=N) the X window is the whole Windows
#   window, frame and caption included: its geometry is the window rectangle.
# - xdotool's --name is a case-insensitive regex; titles are compared exactly.
# - winepath -u of a mapped drive gives $WINEPREFIX/dosdevices/x:/..., not the
#   folder the link points to.

E2E_DEFAULT_RELAY_INCLUDE='user32.MessageBoxA;shell32.ShellExecuteA;kernel32.GetTempPathA;kernel32.DeleteFileA;kernel32.CreateFileA;user32.PostQuitMessage;user32.UpdateWindow'
E2E_WINEDEBUG_TRACE='+pid,+relay,+loaddll'

E2E_WORK=${E2E_WORK:-}
E2E_CASE=${E2E_CASE:-}
E2E_CASE_DIR=${E2E_CASE_DIR:-}
E2E_PID=${E2E_PID:-}
E2E_EXIT=${E2E_EXIT:-}
E2E_TRACE=${E2E_TRACE:-}
E2E_STDOUT=${E2E_STDOUT:-}
E2E_RUN_DIR=${E2E_RUN_DIR:-}
E2E_XVFB_PID=${E2E_XVFB_PID:-}
_E2E_MAIN_PID=
_E2E_TMPDIR_OWN=
_E2E_CLEANED=

# ---------------------------------------------------------------- messages --

_e2e_log() { printf '%s\n' "e2e: $*" >&2; }
_e2e_die() { printf '%s\n' "e2e: error: $*" >&2; exit 1; }

_E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Visible form of a string: C escapes for control bytes, for messages.
_e2e_vis() {
    local s=$1
    s=${s//\\/\\\\}
    s=${s//$'\r'/\\r}
    s=${s//$'\n'/\\n}
    s=${s//$'\t'/\\t}
    printf '"%s"' "$s"
}

# Time in microseconds (bash 5's EPOCHREALTIME; its separator follows the locale).
_e2e_now_us() {
    local t=${EPOCHREALTIME:-}
    if [[ -n $t ]]; then
        printf '%s\n' "${t//[!0-9]/}"
    else
        date +%s%6N
    fi
}

# _e2e_deadline SECONDS (may be fractional): the moment SECONDS from now.
_e2e_deadline() {
    local now
    now=$(_e2e_now_us)
    awk -v a="$now" -v t="$1" 'BEGIN { printf "%.0f\n", a + t * 1000000 }'
}

# _e2e_before DEADLINE: true while the clock is before DEADLINE.
_e2e_before() {
    local now
    now=$(_e2e_now_us)
    [[ $now -lt $1 ]]
}

_e2e_need_case() {
    [[ -n $E2E_CASE_DIR && -n ${WINEPREFIX:-} ]] || _e2e_die "no case prefix: call e2e_new_prefix first"
}

_e2e_need_run() {
    [[ -n $E2E_RUN_DIR ]] || _e2e_die "no run: call e2e_run_traced first"
}

# --------------------------------------------------------------- perl part --
# Trace parsing, process lookup and the screenshot watcher are Perl, in lib.pl
# beside this file. Usage: _e2e_perl COMMAND ARGS...

_E2E_PERL_SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.pl

_e2e_perl() {
    perl "$_E2E_PERL_SCRIPT" "$@"
}

# ------------------------------------------------------------------ checks --

_e2e_result() {
    # _e2e_result PASS|FAIL TEXT
    [[ -n $E2E_WORK ]] || _e2e_die "e2e_init was not called"
    printf '%s\n' "$1" >>"$E2E_WORK/results"
}

e2e_pass() {
    _e2e_result PASS
    if [[ ${E2E_VERBOSE:-1} == 1 ]]; then
        printf 'ok - %s\n' "$1" >&2
    fi
    return 0
}

e2e_fail() {
    _e2e_result FAIL
    printf 'FAIL - %s%s\n' "$1" "${2:+: $2}" >&2
    return 0
}

e2e_check() {
    local what=$1
    shift
    if "$@"; then
        e2e_pass "$what"
    else
        e2e_fail "$what" "command failed: $*"
    fi
}

e2e_check_eq() {
    local what=$1 expected=$2 actual=$3
    if [[ $expected == "$actual" ]]; then
        e2e_pass "$what"
    else
        e2e_fail "$what" "expected $(_e2e_vis "$expected"), got $(_e2e_vis "$actual")"
    fi
}

e2e_check_file_eq() {
    local what=$1 file=$2 expected=$3
    if [[ ! -f $file ]]; then
        e2e_fail "$what" "no file $file"
        return 0
    fi
    if cmp -s "$file" <(printf '%s' "$expected"); then
        e2e_pass "$what"
    else
        local actual
        actual=$(cat "$file"; echo .)
        actual=${actual%.}
        e2e_fail "$what" "$file: expected $(_e2e_vis "$expected"), got $(_e2e_vis "$actual")"
    fi
}

e2e_check_same_files() {
    local what=$1 a=$2 b=$3
    if cmp -s "$a" "$b"; then
        e2e_pass "$what"
    else
        e2e_fail "$what" "$a and $b differ"
    fi
}

e2e_summary() {
    local passed=0 failed=0
    if [[ -f $E2E_WORK/results ]]; then
        passed=$(grep -c '^PASS$' "$E2E_WORK/results" || true)
        failed=$(grep -c '^FAIL$' "$E2E_WORK/results" || true)
    fi
    : >"$E2E_WORK/summary-printed"
    printf '%d passed, %d failed\n' "$passed" "$failed"
    [[ $failed -eq 0 ]]
}

# ------------------------------------------------------------------- setup --

e2e_products() {
    here=$_E2E_HERE
    root=$(cd "$here/../.." && pwd)
    local name path
    for name in "$@"; do
        case $name in
            sfxpack) path=$root/out/host/sfxpack ;;
            sfxpack_exe) path=$root/out/win32/sfxpack.exe ;;
            install_exe) path=$root/out/win32/Install.exe ;;
            setup_exe) path=$root/out/win32/Setup.exe ;;
            *) _e2e_die "e2e_products: no product named $name" ;;
        esac
        if [[ ! -f $path || ($name == sfxpack && ! -x $path) ]]; then
            echo "$(basename "$0" .sh): run scripts/build first" >&2
            exit 1
        fi
        printf -v "$name" '%s' "$path"
    done
}

e2e_start() {
    e2e_products "$@"
    e2e_init "${TMPDIR:-/tmp}"
}

e2e_init() {
    local base=${1:-${TMPDIR:-/tmp}}
    local tool
    for tool in wine wineserver winepath wineboot Xvfb xdotool xwininfo import convert identify perl timeout; do
        command -v "$tool" >/dev/null || _e2e_die "missing tool: $tool"
    done
    mkdir -p "$base"
    E2E_WORK=$(cd "$(mktemp -d "$base/e2e.XXXXXX")" && pwd -P)
    _E2E_MAIN_PID=$BASHPID
    trap 'e2e_cleanup' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    # When a group kill takes our output's reader too, bash reports the killed
    # foreground child on that dead pipe: with SIGPIPE, it would die right there
    # and never run e2e_cleanup.
    trap '' PIPE
    : >"$E2E_WORK/results"
    : >"$E2E_WORK/prefixes"
    : >"$E2E_WORK/bgpids"
    : >"$E2E_WORK/shots"
    mkdir -p "$E2E_WORK/cases" "$E2E_WORK/home"

    # Wine's server socket lives below TMPDIR (Debian's wine names a random
    # folder there): keep it private to the run and short (sun_path is 108 bytes).
    if [[ ${#E2E_WORK} -le 60 ]]; then
        export TMPDIR="$E2E_WORK/t"
        mkdir -p "$TMPDIR"
    else
        TMPDIR=$(mktemp -d /tmp/e2e-t.XXXXXX)
        export TMPDIR
        _E2E_TMPDIR_OWN=$TMPDIR
    fi
    # A private home: Wine links the profile folders (Desktop, Documents) to it.
    export HOME="$E2E_WORK/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    export WINEARCH=win32
    export WINEDLLOVERRIDES='mscoree=;mshtml=;winemenubuilder.exe=d'
    unset WINEDEBUG WINESERVER WINELOADER
    export E2E_WORK

    # Xvfb picks a free display itself and writes its number to the fd.
    : >"$E2E_WORK/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp -noreset \
        3>"$E2E_WORK/display" </dev/null >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    local deadline
    deadline=$(_e2e_deadline 20)
    until grep -q '^[0-9]' "$E2E_WORK/display" 2>/dev/null; do
        kill -0 "$E2E_XVFB_PID" 2>/dev/null || _e2e_die "Xvfb did not start: $(cat "$E2E_WORK/xvfb.log")"
        _e2e_before "$deadline" || _e2e_die "Xvfb gave no display within 20 s"
        sleep 0.02
    done
    DISPLAY=":$(head -n1 "$E2E_WORK/display")"
    export DISPLAY
    _e2e_log "work folder $E2E_WORK, display $DISPLAY"

    _e2e_make_template
}

_e2e_make_template() {
    E2E_TEMPLATE="$E2E_WORK/template"
    local log="$E2E_WORK/template.log"
    printf '%s\n' "$E2E_TEMPLATE" >>"$E2E_WORK/prefixes"
    (
        export WINEPREFIX="$E2E_TEMPLATE" WINEDEBUG=-all
        wineboot -i </dev/null >>"$log" 2>&1 || exit 1
        cp /usr/share/wine/fonts/* "$E2E_TEMPLATE/drive_c/windows/Fonts/" 2>>"$log" || true
        local relay=${E2E_RELAY_INCLUDE:-$E2E_DEFAULT_RELAY_INCLUDE}
        {
            printf 'REGEDIT4\r\n\r\n'
            printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n'
            printf '[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\r\n"RelayInclude"="%s"\r\n\r\n' "$relay"
        } >"$E2E_WORK/template.reg"
        wine regedit /S "$(winepath -w "$E2E_WORK/template.reg" 2>>"$log")" </dev/null >>"$log" 2>&1 || exit 1
        # -k stops the server after writing the registry to disk.
        wineserver -k >>"$log" 2>&1 || true
        timeout 30 wineserver -w >>"$log" 2>&1 || true
    ) || _e2e_die "making the template prefix failed; see $log"
    grep -q '^"Managed"="N"' "$E2E_TEMPLATE/user.reg" || _e2e_die "template registry not written; see $log"
}

_e2e_prefix_pids() {
    _e2e_perl prefixpids "$1" 2>/dev/null || true
}

# Stops every process of one prefix: wineserver -k, -w, then by pid.
_e2e_stop_prefix() {
    local prefix=$1 pid
    [[ -d $prefix ]] || return 0
    WINEPREFIX="$prefix" timeout 10 wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" timeout 15 wineserver -w >/dev/null 2>&1 || true
    for _ in 1 2 3 4 5; do
        local pids
        pids=$(_e2e_prefix_pids "$prefix")
        [[ -n $pids ]] || return 0
        for pid in $pids; do
            kill -KILL "$pid" 2>/dev/null || true
        done
        sleep 0.1
    done
    _e2e_log "processes of $prefix still there: $(_e2e_prefix_pids "$prefix" | tr '\n' ' ')"
}

e2e_new_prefix() {
    local name=${1:?e2e_new_prefix NAME}
    [[ -n $E2E_WORK ]] || _e2e_die "e2e_init was not called"
    [[ $name =~ ^[A-Za-z0-9._-]+$ ]] || _e2e_die "case name '$name': letters, digits, . _ - only"
    if [[ -n $E2E_CASE && ${E2E_KEEP_PREFIXES:-0} != 1 ]]; then
        e2e_end_prefix
    fi
    E2E_CASE=$name
    E2E_CASE_DIR="$E2E_WORK/cases/$name"
    [[ ! -e $E2E_CASE_DIR ]] || _e2e_die "case '$name' exists already"
    mkdir -p "$E2E_CASE_DIR"
    local prefix="$E2E_CASE_DIR/prefix"
    printf '%s\n' "$prefix" >>"$E2E_WORK/prefixes"
    cp -a "$E2E_TEMPLATE" "$prefix"
    export WINEPREFIX="$prefix"
    E2E_RUN_DIR='' E2E_PID='' E2E_EXIT='' E2E_TRACE='' E2E_STDOUT=''
    _E2E_RUNS=0
    # A persistent server, and one untraced program so that the helper
    # processes (services, winedevice, plugplay, ...) do not inherit a trace.
    wineserver -p </dev/null >>"$E2E_CASE_DIR/wine.log" 2>&1
    local out
    out=$(cd "$E2E_CASE_DIR" && WINEDEBUG=-all wine cmd /c 'echo [%TMP%][%TEMP%][%USERPROFILE%]' </dev/null 2>>"$E2E_CASE_DIR/wine.log") ||
        _e2e_die "wine does not start in $prefix; see $E2E_CASE_DIR/wine.log"
    out=${out//$'\r'/}
    local tmp='' re='\[([^]]*)\]\[([^]]*)\]\[([^]]*)\]'
    if [[ $out =~ $re ]]; then
        local v
        for v in "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"; do
            if [[ -n $v && $v != %*% ]]; then
                tmp=$v
                break
            fi
        done
    fi
    [[ -n $tmp ]] || _e2e_die "no temporary folder in '$out'"
    _e2e_set_temp_record "$tmp"
    _e2e_log "case $name: prefix $prefix, temporary folder $(e2e_temp_win)"
}

_e2e_set_temp_record() {
    local t=$1
    while [[ $t == *\\ ]]; do t=${t%\\}; done
    printf '%s\\\n' "$t" >"$E2E_CASE_DIR/temp.win"
    rm -f "$E2E_CASE_DIR/temp.unix"
}

e2e_end_prefix() {
    [[ -n $E2E_CASE ]] || return 0
    local prefix="$E2E_CASE_DIR/prefix"
    _e2e_kill_bg
    _e2e_stop_prefix "$prefix"
    if [[ ${E2E_KEEP:-0} != 1 ]]; then
        _e2e_rm_tree "$prefix"
    fi
    E2E_CASE=
}

e2e_wine() {
    _e2e_need_case
    WINEDEBUG=-all wine "$@" </dev/null >>"$E2E_CASE_DIR/wine.log" 2>&1
}

e2e_temp_win() {
    _e2e_need_case
    cat "$E2E_CASE_DIR/temp.win"
}

e2e_temp_dir() {
    _e2e_need_case
    if [[ ! -s $E2E_CASE_DIR/temp.unix ]]; then
        local u
        u=$(WINEDEBUG=-all winepath -u "$(e2e_temp_win)" 2>>"$E2E_CASE_DIR/wine.log") ||
            _e2e_die "winepath -u $(e2e_temp_win) failed"
        u=${u%/}/
        printf '%s\n' "$u" >"$E2E_CASE_DIR/temp.unix"
    fi
    cat "$E2E_CASE_DIR/temp.unix"
}

# .reg string: backslashes and quotes escaped.
_e2e_reg_str() {
    local s=$1
    s=${s//\\/\\\\}
    s=${s//\"/\\\"}
    printf '"%s"' "$s"
}

_e2e_reg_import() {
    # _e2e_reg_import TEXT (the body after REGEDIT4)
    local f="$E2E_CASE_DIR/import.reg"
    printf 'REGEDIT4\r\n\r\n%s\r\n' "$1" >"$f"
    WINEDEBUG=-all wine regedit /S "$(WINEDEBUG=-all winepath -w "$f" 2>/dev/null)" </dev/null >>"$E2E_CASE_DIR/wine.log" 2>&1
}

e2e_set_tmp() {
    local win=${1:?e2e_set_tmp WINPATH}
    _e2e_need_case
    _e2e_reg_import "[HKEY_CURRENT_USER\\Environment]"$'\r\n'"\"TMP\"=$(_e2e_reg_str "$win")"$'\r\n'"\"TEMP\"=$(_e2e_reg_str "$win")" ||
        _e2e_die "could not set TMP/TEMP"
    _e2e_set_temp_record "$win"
}

e2e_set_relay_include() {
    local list=${1:?e2e_set_relay_include LIST}
    _e2e_need_case
    _e2e_reg_import "[HKEY_CURRENT_USER\\Software\\Wine\\Debug]"$'\r\n'"\"RelayInclude\"=$(_e2e_reg_str "$list")" ||
        _e2e_die "could not set RelayInclude"
}

e2e_map_drive() {
    local letter=${1:?e2e_map_drive LETTER DIR} dir=${2:?e2e_map_drive LETTER DIR}
    _e2e_need_case
    letter=${letter%:}
    letter=${letter,,}
    [[ $letter =~ ^[a-y]$ ]] || _e2e_die "drive letter '$1'"
    [[ -d $dir ]] || _e2e_die "no folder $dir"
    ln -sfn "$(cd "$dir" && pwd -P)" "$WINEPREFIX/dosdevices/$letter:"
}

e2e_on_exit() {
    [[ -n $E2E_WORK ]] || _e2e_die "e2e_init was not called"
    printf '%s\n' "$1" >>"$E2E_WORK/on-exit"
}

# ----------------------------------------------------------------- running --

_E2E_RUNS=${_E2E_RUNS:-0}

e2e_run_traced() {
    local exe=${1:?e2e_run_traced EXE [ARGS...]}
    shift
    _e2e_need_case
    _E2E_RUNS=$((_E2E_RUNS + 1))
    E2E_RUN_DIR="$E2E_CASE_DIR/run-$_E2E_RUNS"
    mkdir -p "$E2E_RUN_DIR"
    E2E_TRACE="$E2E_RUN_DIR/trace.log"
    E2E_STDOUT="$E2E_RUN_DIR/stdout.log"
    E2E_EXIT=
    local cwd=${E2E_CWD:-$PWD}
    : >"$E2E_TRACE"
    printf '%s\n' "${exe##*[/\\]}" >"$E2E_RUN_DIR/exe"
    (
        trap - EXIT INT TERM
        cd "$cwd" || exit 1
        WINEDEBUG=$E2E_WINEDEBUG_TRACE wine "$exe" "$@" </dev/null >"$E2E_STDOUT" 2>"$E2E_TRACE" &
        echo $! >"$E2E_RUN_DIR/pid.tmp"
        mv "$E2E_RUN_DIR/pid.tmp" "$E2E_RUN_DIR/pid"
        rc=0
        wait $! || rc=$?
        echo "$rc" >"$E2E_RUN_DIR/rc.tmp"
        mv "$E2E_RUN_DIR/rc.tmp" "$E2E_RUN_DIR/rc"
    ) </dev/null >>"$E2E_RUN_DIR/launcher.log" 2>&1 &
    printf '%s\n' "$!" >>"$E2E_WORK/bgpids"
    local deadline
    deadline=$(_e2e_deadline 10)
    until [[ -s $E2E_RUN_DIR/pid ]]; do
        _e2e_before "$deadline" || _e2e_die "wine did not start"
        sleep 0.01
    done
    E2E_PID=$(cat "$E2E_RUN_DIR/pid")
    printf '%s\n' "$E2E_PID" >>"$E2E_WORK/bgpids.wine"
    # Screenshots armed for this run.
    local func out which nth
    while IFS=$'\t' read -r func out which nth; do
        [[ -n $func ]] || continue
        rm -f "$out.status"
        perl "$_E2E_PERL_SCRIPT" watch "$E2E_TRACE" "$E2E_RUN_DIR/rc" "$func" "$which" "$nth" "$out" "$out.status" \
            "$E2E_PID" "$WINEPREFIX" "${E2E_SHOT_TIMEOUT:-120}" </dev/null >>"$E2E_RUN_DIR/watch.log" 2>&1 &
        printf '%s\n' "$!" >>"$E2E_WORK/bgpids"
    done <"$E2E_WORK/shots"
    : >"$E2E_WORK/shots"
    return 0
}

e2e_wait_exit() {
    local timeout=${1:?e2e_wait_exit TIMEOUT}
    _e2e_need_run
    local deadline next_crash_check
    deadline=$(_e2e_deadline "$timeout")
    next_crash_check=$(_e2e_deadline 0.5)
    until [[ -s $E2E_RUN_DIR/rc ]]; do
        if ! _e2e_before "$deadline"; then
            E2E_EXIT=timeout
            e2e_fail "$(_e2e_run_name) ends within $timeout s" "still running (trace: $E2E_TRACE)"
            return 1
        fi
        if ! _e2e_before "$next_crash_check"; then
            local report
            if report=$(_e2e_perl crash "$E2E_TRACE"); then
                E2E_EXIT=crash
                e2e_fail "$(_e2e_run_name) runs without crashing" "$report"
                return 1
            fi
            next_crash_check=$(_e2e_deadline 0.5)
        fi
        sleep 0.02
    done
    E2E_EXIT=$(cat "$E2E_RUN_DIR/rc")
    return 0
}

_e2e_run_name() {
    printf '%s (pid %s, case %s)' "$(cat "$E2E_RUN_DIR/exe" 2>/dev/null)" "$E2E_PID" "$E2E_CASE"
}

e2e_exit_code() {
    _e2e_need_run
    if [[ -s $E2E_RUN_DIR/rc ]]; then
        cat "$E2E_RUN_DIR/rc"
    else
        echo running
    fi
}

e2e_unix_pids() {
    _e2e_need_case
    _e2e_perl unixpids "$WINEPREFIX" "${1:?e2e_unix_pids EXE}"
}

e2e_wait_proc_gone() {
    local exe=${1:?e2e_wait_proc_gone EXE TIMEOUT} timeout=${2:?e2e_wait_proc_gone EXE TIMEOUT}
    local deadline
    deadline=$(_e2e_deadline "$timeout")
    while [[ -n $(e2e_unix_pids "$exe") ]]; do
        if ! _e2e_before "$deadline"; then
            e2e_fail "$exe ended within $timeout s" "still running: $(e2e_unix_pids "$exe" | tr '\n' ' ')"
            return 1
        fi
        sleep 0.05
    done
    return 0
}

e2e_wait_file() {
    local path=${1:?e2e_wait_file PATH TIMEOUT} timeout=${2:?e2e_wait_file PATH TIMEOUT}
    local deadline
    deadline=$(_e2e_deadline "$timeout")
    until [[ -e $path ]]; do
        if ! _e2e_before "$deadline"; then
            e2e_fail "$path appeared within $timeout s"
            return 1
        fi
        sleep 0.02
    done
    return 0
}

# ----------------------------------------------------------------- tracing --

e2e_calls() {
    _e2e_need_run
    _e2e_perl calls "$E2E_TRACE" "${1:?e2e_calls FUNC [WHICH]}" "${2:-main}"
}

e2e_call_arg() {
    _e2e_need_run
    _e2e_perl arg "$E2E_TRACE" "${1:?e2e_call_arg FUNC N K}" "${2:?}" "${3:?}" "${4:-main}"
}

e2e_call_count() {
    _e2e_need_run
    _e2e_perl count "$E2E_TRACE" "${1:?e2e_call_count FUNC [WHICH]}" "${2:-main}"
}

e2e_rets() {
    _e2e_need_run
    _e2e_perl rets "$E2E_TRACE" "${1:?e2e_rets FUNC [WHICH]}" "${2:-main}"
}

e2e_call_sequence() {
    _e2e_need_run
    _e2e_perl sequence "$E2E_TRACE" "${1:-main}"
}

e2e_trace_pids() {
    _e2e_need_run
    _e2e_perl pids "$E2E_TRACE"
}

# ----------------------------------------------------------------- windows --

_e2e_title_regex() {
    # POSIX extended regex matching TITLE literally.
    # shellcheck disable=SC2016
    printf '%s' "$1" | sed 's#[][\.*^$()+?{}|]#\\&#g'
}

# Visible windows titled exactly TITLE (xdotool's regex is case-insensitive).
_e2e_windows_titled() {
    local title=$1 re w
    re=$(_e2e_title_regex "$title")
    for w in $(timeout 5 xdotool search --onlyvisible --name "^$re\$" 2>/dev/null || true); do
        if [[ $(timeout 5 xdotool getwindowname "$w" 2>/dev/null || true) == "$title" ]]; then
            printf '%s\n' "$w"
        fi
    done
}

e2e_wait_window() {
    local title=${1:?e2e_wait_window TITLE TIMEOUT} timeout=${2:?e2e_wait_window TITLE TIMEOUT}
    shift 2
    local deadline w x skip
    deadline=$(_e2e_deadline "$timeout")
    while :; do
        for w in $(_e2e_windows_titled "$title"); do
            skip=0
            for x in "$@"; do
                if [[ $x == "$w" ]]; then skip=1; fi
            done
            if [[ $skip == 0 ]]; then
                printf '%s\n' "$w"
                return 0
            fi
        done
        if ! _e2e_before "$deadline"; then
            e2e_fail "window $(_e2e_vis "$title") appeared within $timeout s"
            return 1
        fi
        sleep 0.05
    done
}

e2e_press_key() {
    local wid=${1:?e2e_press_key WID KEY} key=${2:?e2e_press_key WID KEY}
    timeout 10 xdotool windowfocus --sync "$wid" || { e2e_fail "focus window $wid"; return 1; }
    timeout 10 xdotool key "$key" || { e2e_fail "press $key on window $wid"; return 1; }
    timeout 10 xdotool keyup "$key" || true
}

e2e_press_ok() {
    e2e_press_key "${1:?e2e_press_ok WID}" Return
}

# The framework's exception box carries the application title, and so does
# the hidden application window: press OK on the visible window of that
# title that is not the first one shown.
e2e_press_ok_on_report() {
    local title=${1:?e2e_press_ok_on_report TITLE TIMEOUT} timeout=${2:?e2e_press_ok_on_report TITLE TIMEOUT} app wid
    app=$(e2e_wait_window "$title" "$timeout") || return 1
    wid=$(e2e_wait_window "$title" "$timeout" "$app") || return 1
    e2e_press_ok "$wid"
    e2e_wait_window_gone "$wid" "$timeout" >/dev/null || true
}

# The exact text (argument 2) of call N of user32.MessageBoxA, no newline added.
e2e_box_text() {
    local v
    v=$(e2e_call_arg user32.MessageBoxA "${1:-1}" 2; echo .)
    printf '%s' "${v%.}"
}

_e2e_window_visible() {
    timeout 5 xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

e2e_wait_window_gone() {
    local wid=${1:?e2e_wait_window_gone WID TIMEOUT} timeout=${2:?e2e_wait_window_gone WID TIMEOUT}
    local deadline
    deadline=$(_e2e_deadline "$timeout")
    while _e2e_window_visible "$wid"; do
        if ! _e2e_before "$deadline"; then
            e2e_fail "window $wid went away within $timeout s"
            return 1
        fi
        sleep 0.05
    done
    return 0
}

e2e_window_geometry() {
    local w=${1:?e2e_window_geometry TITLE|WID}
    if [[ ! $w =~ ^[0-9]+$ ]]; then
        w=$(_e2e_windows_titled "$w" | head -n1)
        [[ -n $w ]] || { _e2e_log "no visible window titled $(_e2e_vis "$1")"; return 1; }
    fi
    local X='' Y='' WIDTH='' HEIGHT='' k v
    while IFS='=' read -r k v; do
        case $k in
            X) X=$v ;; Y) Y=$v ;; WIDTH) WIDTH=$v ;; HEIGHT) HEIGHT=$v ;;
        esac
    done < <(timeout 5 xdotool getwindowgeometry --shell "$w" 2>/dev/null || true)
    [[ -n $X ]] || { _e2e_log "no geometry for window $w"; return 1; }
    printf '%s %s %s %s\n' "$X" "$Y" "$WIDTH" "$HEIGHT"
}

e2e_screenshot() {
    local out=${1:?e2e_screenshot OUT.png}
    timeout 20 import -window root "$out"
}

e2e_screenshot_at_call() {
    local func=${1:?e2e_screenshot_at_call FUNC OUT.png [WHICH] [N]} out=${2:?e2e_screenshot_at_call FUNC OUT.png}
    local which=${3:-main} nth=${4:-1}
    [[ -n $E2E_WORK ]] || _e2e_die "e2e_init was not called"
    [[ $out == /* ]] || out="$PWD/$out"
    rm -f "$out" "$out.status" "$out.windows"
    printf '%s\t%s\t%s\t%s\n' "$func" "$out" "$which" "$nth" >>"$E2E_WORK/shots"
}

e2e_wait_screenshot() {
    local out=${1:?e2e_wait_screenshot OUT.png TIMEOUT} timeout=${2:?e2e_wait_screenshot OUT.png TIMEOUT}
    [[ $out == /* ]] || out="$PWD/$out"
    local deadline
    deadline=$(_e2e_deadline "$timeout")
    until [[ -s $out.status ]]; do
        if ! _e2e_before "$deadline"; then
            e2e_fail "screenshot $out taken within $timeout s"
            return 1
        fi
        sleep 0.02
    done
    local status
    status=$(cat "$out.status")
    if [[ $status == ok ]]; then
        return 0
    fi
    e2e_fail "screenshot $out" "$status"
    return 1
}

e2e_shot_window_geometry() {
    local out=${1:?e2e_shot_window_geometry OUT.png TITLE} title=${2:?e2e_shot_window_geometry OUT.png TITLE}
    [[ $out == /* ]] || out="$PWD/$out"
    local wid x y w h name
    while IFS=$'\t' read -r wid x y w h name; do
        if [[ $name == "$title" ]]; then
            printf '%s %s %s %s\n' "$x" "$y" "$w" "$h"
            return 0
        fi
    done <"$out.windows"
    _e2e_log "no window titled $(_e2e_vis "$title") in $out.windows"
    return 1
}

e2e_crop() {
    local in=${1:?e2e_crop IN OUT X Y W H} out=${2:?} x=${3:?} y=${4:?} w=${5:?} h=${6:?}
    convert "$in" -crop "${w}x${h}+${x}+${y}" +repage "$out"
}

e2e_image_size() {
    identify -format '%w %h\n' "${1:?e2e_image_size FILE}"
}

e2e_close_app() {
    local exe=${1:?e2e_close_app EXE_NAME}
    _e2e_need_case
    WINEDEBUG=-all wine taskkill /im "$exe" </dev/null >>"$E2E_CASE_DIR/wine.log" 2>&1
}

# ----------------------------------------------------------------- crashes --

e2e_crashed() {
    _e2e_need_case
    local traces=() f
    for f in "$E2E_CASE_DIR"/run-*/trace.log; do
        [[ -f $f ]] && traces+=("$f")
    done
    if [[ ${#traces[@]} -gt 0 ]] && _e2e_perl crash "${traces[@]}" >&2; then
        return 0
    fi
    local w
    w=$(timeout 5 xdotool search --onlyvisible --classname '^winedbg\.exe$' 2>/dev/null || true)
    if [[ -n $w ]]; then
        _e2e_log "winedbg window(s) on screen: $w"
        return 0
    fi
    if [[ -n $(e2e_unix_pids winedbg.exe) || -n $(e2e_unix_pids winedbg) ]]; then
        _e2e_log "winedbg is running"
        return 0
    fi
    return 1
}

e2e_assert_no_crash() {
    local what=${1:-no crash in case $E2E_CASE}
    if e2e_crashed; then
        e2e_fail "$what" "Wine reported a crash (see above)"
    else
        e2e_pass "$what"
    fi
}

# ----------------------------------------------------------------- cleanup --

_e2e_kill_bg() {
    local pid ppid
    [[ -f $E2E_WORK/bgpids ]] || return 0
    while read -r pid; do
        [[ -n $pid ]] || continue
        # Only our own children (a finished one's pid may belong to another now).
        local stat
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        stat=${stat##*) }
        read -r _ ppid _ <<<"$stat"
        if [[ $ppid == "$_E2E_MAIN_PID" ]]; then
            kill -TERM "$pid" 2>/dev/null || true
        fi
    done <"$E2E_WORK/bgpids"
    : >"$E2E_WORK/bgpids"
}

_e2e_rm_tree() {
    local dir=$1
    [[ -e $dir ]] || return 0
    # Tests make files read-only; never descend into mounts or follow links.
    find "$dir" -xdev -type d ! -perm -u=wx -exec chmod u+wx {} + 2>/dev/null || true
    rm -rf --one-file-system "$dir" 2>/dev/null || _e2e_log "could not remove all of $dir"
}

e2e_cleanup() {
    local rc=$?
    [[ -n $E2E_WORK && -z $_E2E_CLEANED && $BASHPID == "$_E2E_MAIN_PID" ]] || return "$rc"
    _E2E_CLEANED=1
    set +e
    # Finish even if the reader of our output is gone or a second signal comes.
    trap '' INT TERM HUP PIPE
    if [[ -f $E2E_WORK/on-exit ]]; then
        local cmd
        while IFS= read -r cmd; do
            eval "$cmd"
        done <"$E2E_WORK/on-exit"
    fi
    _e2e_kill_bg
    local prefix
    while IFS= read -r prefix; do
        [[ -n $prefix ]] && _e2e_stop_prefix "$prefix"
    done <"$E2E_WORK/prefixes"
    if [[ -n $E2E_XVFB_PID ]]; then
        kill -TERM "$E2E_XVFB_PID" 2>/dev/null
        for _ in $(seq 100); do
            kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
            [[ $(awk '{print $3}' "/proc/$E2E_XVFB_PID/stat" 2>/dev/null) == Z ]] && break
            sleep 0.05
        done
        kill -KILL "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
    fi
    if [[ ! -f $E2E_WORK/summary-printed ]]; then
        if [[ $rc -ne 0 ]]; then
            printf 'FAIL - the script ended early with status %s\n' "$rc" >&2
            printf 'FAIL\n' >>"$E2E_WORK/results"
        fi
        if ! e2e_summary && [[ $rc -eq 0 ]]; then
            rc=1
        fi
    fi
    if [[ ${E2E_KEEP:-0} == 1 ]]; then
        _e2e_log "kept $E2E_WORK"
    else
        _e2e_rm_tree "$E2E_WORK"
    fi
    [[ -n $_E2E_TMPDIR_OWN ]] && _e2e_rm_tree "$_E2E_TMPDIR_OWN"
    exit "$rc"
}
