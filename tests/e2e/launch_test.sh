#!/usr/bin/env bash
# The installer's hand-over as pack's launch options ask for it, through the
# real Install.exe under Wine: one table of cases. Each installer carries a
# test program (fixtures/launched.c) that records, outside the folder it was
# extracted to, its arguments, working folder, its carried data.txt and its
# start, then exits with a chosen code; a runner (fixtures/runner.c) starts
# the installer and gives its whole exit code and when it ended. Checked per
# case: the exit code, the arguments as they arrived, the folder (a new
# private one, or the temporary folder's root), whether the installer waited,
# what is left afterwards, the windows on the display, a planted version.dll,
# the log of a failed run, and an installer without any option (started with
# ShellExecuteA, "" parameters, no wait, as before).
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_start sfxpack
fx="$E2E_WORK/fixtures"
mkdir -p "$fx"
i686-w64-mingw32-gcc -mwindows -municode -O2 -o "$fx/Setup.exe" "$here/fixtures/launched.c" -lversion -ladvapi32
i686-w64-mingw32-gcc -municode -O2 -o "$fx/runner.exe" "$here/fixtures/runner.c"
i686-w64-mingw32-gcc-posix -shared -O2 -o "$fx/version.dll" "$here/fixtures/planted.c"
printf 'a test readme\n' >"$fx/readme.txt"
printf 'MZ but no program' >"$fx/bad.exe"
(cd "$fx" && wixl -D FAIL=0 -o product.msi "$here/fixtures/product.wxs" && wixl -D FAIL=1 -o fail.msi "$here/fixtures/product.wxs")
# A batch file that starts the program beside it with its own arguments and
# ends with the program's code: what cmd makes of the arguments arrives.
printf '@"%%~dp0Setup.exe" %%*\r\n@exit /b %%errorlevel%%\r\n' >"$fx/go.cmd"

win() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }

visible() { timeout 5 xdotool search --onlyvisible --name '.*' 2>/dev/null || true; }
# The visible windows but those there before (the root window), sampled
# until the run has ended: "PHASE ID NAME" a line, PHASE "run" while the
# program runs (its record begun, not ended), else "-".
watch_windows() {  # OUT BEFORE RECORD
  : >"$1"
  local before=" $2 " rec=$3
  (
    trap - EXIT
    while [[ ! -s $E2E_RUN_DIR/rc ]]; do
      phase=-
      [[ -s $rec ]] && ! grep -q '^end=' "$rec" && phase=run
      for w in $(visible); do
        [[ $before == *" $w "* ]] && continue
        printf '%s %s %s\n' "$phase" "$w" "$(timeout 5 xdotool getwindowname "$w" 2>/dev/null || true)"
      done >>"$1"
      sleep 0.05
    done
  ) &
  printf '%s\n' "$!" >>"$E2E_WORK/bgpids"
  watcher=$!
}

value() { sed -n "s/^$1=//p" "$2" 2>/dev/null | head -1 || true; }  # KEY FILE

# ---------------------------------------------------------------- the cases
# case | pack options and files | installer's own arguments | the program's environment | what must hold
#   exit=N        the installer's exit code (whole, through the runner)
#   args=TEXT     the program's command line after its name, exactly ("-": it did not run)
#   where=private the program ran in a new folder sfx-<16 hex> of the temporary folder, there its working folder
#   where=temp    ... in the temporary folder's root
#   waited=yes|no the installer ended after the program (or before it)
#   after=gone    the private folder is gone afterwards; kept: it and its files stay;
#                 left: it stays holding only the file the program made
#   windows=none  no window on the display, ever; some: the status window showed
#   marker=yes|no a version.dll planted in the temporary folder's root was loaded
#   log=TEXT      the log of the failed run begins with TEXT (no log: log=)
#   asnow=1       started exactly as an installer without a record: ShellExecuteA, "" parameters
#   installed=yes the MSI's file is in Program Files
# Special set-ups: plant=1 (version.dll in the temporary folder's root, native first),
# damage=1 (a byte of data.txt changed in the installer), twice=1 (two installers at once).
cases=$(cat <<'EOF_CASES'
no option behaves as before|Setup.exe data.txt||LAUNCHED_SLEEP=1500|exit=0 args= where=temp waited=no windows=some asnow=1 log=
private, waits for 7|--private --wait Setup.exe data.txt||LAUNCHED_EXIT=7 LAUNCHED_SLEEP=1500|exit=7 args= where=private waited=yes after=kept windows=some log=
waits for 0|--private --wait Setup.exe data.txt||LAUNCHED_EXIT=0 LAUNCHED_SLEEP=800|exit=0 args= where=private waited=yes after=kept log=
a code above 255 arrives whole|--wait --cleanup Setup.exe data.txt||LAUNCHED_EXIT=3221225477|exit=3221225477 args= where=temp waited=yes log=
clean-up takes the folder and all it made|--private --wait --cleanup Setup.exe data.txt||LAUNCHED_SLEEP=300|exit=0 args= where=private waited=yes after=gone log=
clean-up leaves what it did not make|--private --wait --cleanup Setup.exe data.txt||LAUNCHED_LEAVE=1|exit=0 args= where=private waited=yes after=left log=
arguments with spaces, quotes and accents, as typed|--private --wait --args '/S "C:\Program Files\Acme Tools" naïve ""q"" end' Setup.exe data.txt||-|exit=0 args='/S "C:\Program Files\Acme Tools" naïve ""q"" end' where=private waited=yes log=
the installer's own arguments appended|--private --wait --pass-args --args /S Setup.exe data.txt|/D="C:\x y" café "a b"|-|exit=0 args='/S /D="C:\x y" café "a b"' where=private waited=yes log=
without --pass-args its own are not read|--private --wait --args /S Setup.exe data.txt|/D=x|-|exit=0 args=/S where=private waited=yes log=
a batch file through cmd, quoting kept|--private --wait --run go.cmd --args '"a b" c' Setup.exe go.cmd data.txt||LAUNCHED_EXIT=5|exit=5 args='"a b" c' where=private waited=yes log=
silent shows no window and does not pause|--private --wait --silent Setup.exe data.txt||LAUNCHED_SLEEP=1500|exit=0 args= where=private waited=yes windows=none log=
a damaged silent installer ends with 1 and its log|--private --wait --silent --store Setup.exe data.txt||damage=1|exit=1 args=- windows=none log='Moranvista Install Wizard\r\nThe installer is damaged and must be downloaded again.\r\nReason: File "'
a silent installer whose program cannot start ends with 5|--private --wait --silent --run bad.exe Setup.exe bad.exe data.txt||-|exit=5 args=- windows=none log='Moranvista Install Wizard\r\nCould not start the setup application.\r\n'
the temporary folder's version.dll: loaded beside a program there|Setup.exe data.txt||plant=1|exit=0 args=- marker=yes log=
a private folder keeps it out|--private --wait Setup.exe data.txt||plant=1|exit=0 args= where=private marker=no log=
two at once do not touch each other's files|--private --wait --silent Setup.exe data.txt||twice=1 LAUNCHED_SLEEP=2500|exit=0 args= where=private log=
as administrator (requireAdministrator) in a private folder|--admin --private --wait Setup.exe data.txt||LAUNCHED_EXIT=3|exit=3 args= where=private waited=yes after=kept log=
an MSI through msiexec, without a window of its own|--run product.msi --args /qn --wait product.msi||-|exit=0 args=- installed=yes log=
a failing MSI returns msiexec's 1603|--run fail.msi --args /qn --wait --silent fail.msi||-|exit=1603 args=- windows=none log=
EOF_CASES
)

n=0
while IFS='|' read -r name packing own env expect; do
  [[ -n $name ]] || continue
  n=$((n + 1))
  exit='' args='-' where='' waited='' after='' windows='' marker='' log='' asnow='' installed=''
  plant='' damage='' twice=''
  eval "$expect"
  for kv in $env; do [[ $kv == *=* && $kv != LAUNCHED_* ]] && eval "$kv"; done
  e2e_new_prefix "case$n"
  dir="$E2E_CASE_DIR"
  temp=$(e2e_temp_dir)
  tempwin=$(e2e_temp_win)
  tempwin=${tempwin%\\}
  # What is packed: the fixtures, data.txt naming the case (and, twice, each installer).
  for which in A B; do
    mkdir -p "$dir/pack$which"
    cp "$fx"/* "$dir/pack$which/"
    printf 'case %s installer %s\n' "$n" "$which" >"$dir/pack$which/data.txt"
    eval "set -- $packing"
    (cd "$dir/pack$which" && "$sfxpack" -q pack -o "$dir/inst$which.exe" "$@")
    [[ $twice == 1 ]] || break
  done
  if [[ $damage == 1 ]]; then
    perl -0777 -pi -e 's/case (\d+) installer A/case $1 installer X/' "$dir/instA.exe"
  fi
  cp "$fx/runner.exe" "$dir/"
  if [[ $plant == 1 ]]; then
    cp "$fx/version.dll" "$temp/version.dll"
    export WINEDLLOVERRIDES="mscoree=;mshtml=;version=n,b"
  fi
  env_before=$(env | grep '^LAUNCHED_' || true)
  export LAUNCHED_RECORD
  LAUNCHED_RECORD=$(win "$dir/recA.txt")
  for kv in $env; do [[ $kv == LAUNCHED_* ]] && export "${kv?}"; done
  if [[ $twice == 1 ]]; then
    # The second one first, untraced, with a record of its own.
    LAUNCHED_RECORD=$(win "$dir/recB.txt") WINEDEBUG=-all wine "$dir/runner.exe" "$(win "$dir/instB.exe")" \
      >"$dir/runnerB.txt" 2>/dev/null </dev/null &
    second=$!
    printf '%s\n' "$second" >>"$E2E_WORK/bgpids"
  fi
  before=$(visible | tr '\n' ' ')
  e2e_run_traced "$dir/runner.exe" "$(win "$dir/instA.exe")${own:+ $own}"
  watch_windows "$dir/windows.txt" "$before" "$dir/recA.txt"
  e2e_wait_exit 120 || true
  wait "$watcher" 2>/dev/null || true
  if [[ $twice == 1 ]]; then wait "$second" || true; fi
  for kv in $env; do [[ $kv == LAUNCHED_* ]] && unset "${kv%%=*}"; done
  unset LAUNCHED_RECORD
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  [[ -z $env_before ]] || e2e_fail "$name: the environment was clean before" "$env_before"

  out=$E2E_STDOUT rec="$dir/recA.txt"
  # An installer that does not wait has ended before its program.
  if [[ $waited == no ]] && e2e_wait_file "$rec" 30; then
    for _ in $(seq 600); do grep -q '^end=' "$rec" && break; sleep 0.05; done
  fi
  e2e_check_eq "$name: exit code" "$exit" "$(value exit "$out" | tr -d '\r')"
  if [[ $args == - ]]; then
    e2e_check "$name: the program did not run" test ! -e "$rec"
  else
    e2e_check_eq "$name: the arguments arrived as typed" "$args" "$(value args "$rec")"
    e2e_check_eq "$name: it read its own data.txt" "case $n installer A" "$(value data "$rec")"
  fi
  exe=$(value exe "$rec") cwd=$(value cwd "$rec")
  folder=${exe%\\*}
  case $where in
    private)
      e2e_check "$name: a private folder sfx-<16 hex digits> in the temporary folder" \
        grep -qE "^$(printf '%s' "$tempwin" | sed 's/\\/\\\\/g')\\\\sfx-[0-9a-f]{16}\$" <<<"$folder"
      e2e_check_eq "$name: that folder is the working folder" "$folder" "$cwd"
      e2e_check "$name: nothing extracted into the temporary folder's root" test ! -e "$temp/data.txt"
      # Wine keeps an access list as the folder's Unix mode: the temporary
      # folder grants Everyone (WD) reading, the private one nobody else.
      e2e_check "$name: the folder grants SYSTEM and the user, nobody else ($(value dacl "$rec"))" \
        grep -qE '^D:P?(\(A;OICI;FA;;;(SY|BA|S-1-5-21-[0-9-]+)\))+$' <<<"$(value dacl "$rec")"
      ;;
    temp)
      e2e_check_eq "$name: the program in the temporary folder's root" "$tempwin" "$folder"
      e2e_check_eq "$name: there its working folder" "$tempwin" "$cwd"
      ;;
  esac
  unixfolder=$temp${folder##*\\}
  case $after in
    gone) e2e_check "$name: the private folder is gone" test ! -e "$unixfolder" ;;
    kept) e2e_check_eq "$name: the folder and its files stay" "Setup.exe data.txt" "$(ls "$unixfolder" | sort | tr '\n' ' ' | sed 's/ $//')" ;;
    left) e2e_check_eq "$name: only the program's own file stays" "left.txt" "$(ls "$unixfolder" 2>&1 | tr '\n' ' ' | sed 's/ $//')" ;;
  esac
  if [[ $where == temp && $exit == 3221225477 ]]; then
    e2e_check "$name: clean-up took the files from the temporary folder" test ! -e "$temp/Setup.exe" -a ! -e "$temp/data.txt"
  fi
  ended=$(value end "$out" | tr -d '\r') program_end=$(value end "$rec")
  case $waited in
    yes) e2e_check "$name: the installer ended after the program ($ended >= $program_end)" test "$ended" -ge "$program_end" ;;
    no) e2e_check "$name: the installer did not wait ($ended < $program_end)" test "$ended" -lt "$program_end" ;;
  esac
  case $windows in
    none) e2e_check_eq "$name: no window on the display" "" "$(cat "$dir/windows.txt")" ;;
    some) e2e_check "$name: the status window showed" grep -q '^- ' "$dir/windows.txt" ;;
  esac
  if [[ $waited == yes ]]; then
    e2e_check_eq "$name: no window of ours while it waits" "" "$(grep '^run ' "$dir/windows.txt" || true)"
  fi
  # The loader names the file as the import does (VERSION.dll): any case.
  loaded() { find "$temp" -maxdepth 1 -iname 'version.dll.loaded' | grep -q .; }
  case $marker in
    yes)
      for _ in $(seq 600); do loaded && break; sleep 0.05; done
      e2e_check "$name: the planted DLL was loaded" loaded
      ;;
    no) e2e_check "$name: the planted DLL was not loaded" bash -c "! find '$temp' -maxdepth 1 -iname 'version.dll.loaded' | grep -q ." ;;
  esac
  logfile="$temp/instA.exe.log"
  if [[ -z $log ]]; then
    e2e_check "$name: no log" test ! -e "$logfile"
  else
    want=$(printf '%b' "$log")
    e2e_check_eq "$name: the log" "$want" "$(head -c ${#want} "$logfile" 2>/dev/null || true)"
  fi
  if [[ $asnow == 1 ]]; then
    e2e_check_eq "$name: ShellExecuteA of Setup.exe" "$tempwin\\Setup.exe" "$(e2e_call_arg shell32.ShellExecuteA 1 3 child:instA.exe)"
    e2e_check_eq "$name: with empty parameters" '""' "$(e2e_calls shell32.ShellExecuteA child:instA.exe | cut -f4)"
  fi
  if [[ $installed == yes ]]; then
    e2e_check "$name: msiexec installed it" test -e "$WINEPREFIX/drive_c/Program Files/LaunchTest/readme.txt"
    # The status window has no title, the task-bar entry the installer's name.
    e2e_check_eq "$name: no window but the installer's own" "" "$(grep -Ev '^- [0-9]+ (insta)?$' "$dir/windows.txt" || true)"
  fi
  if [[ $twice == 1 ]]; then
    e2e_check_eq "$name: the second one's exit code" 0 "$(value exit "$dir/runnerB.txt" | tr -d '\r')"
    e2e_check_eq "$name: the first still reads its own data at the end" "case $n installer A" "$(value data.after "$rec")"
    e2e_check_eq "$name: the second reads its own, before and after" "case $n installer B/case $n installer B" \
      "$(value data "$dir/recB.txt")/$(value data.after "$dir/recB.txt")"
    e2e_check "$name: in two folders" test "$(value cwd "$rec")" != "$(value cwd "$dir/recB.txt")"
  fi
  e2e_assert_no_crash "$name"
done <<<"$cases"

e2e_summary
