#!/usr/bin/env bash
# The demo payload damaged at random places, written into Install.exe with
# `sfxpack resource set`, run under Wine. Each mutant must end without a
# crash, with exit code 0, and write exactly what the host's `sfxpack extract`
# (the same reader and file sources) writes for it, with the same error.
# Usage: mutants_test.sh [COUNT [WORKERS]]
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
count=${1:-300}
workers=${2:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
e2e_products install_exe sfxpack

if [[ ${MUTANTS_WORKER:-} != 1 ]]; then
  # ------------------------------------------------------------ the mutants and their host results
  work=$(mktemp -d "${TMPDIR:-/tmp}/mutants.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  "$sfxpack" resource get "$install_exe" TFRMFILES "$work/demo.payload"
  # Setup.exe is carried under another name, so that no damaged program is started.
  python3 - "$work" "$count" <<'PY'
import os, random, sys
work, count = sys.argv[1], int(sys.argv[2])
payload = bytearray(open(os.path.join(work, "demo.payload"), "rb").read())
name = b"\x11ExtractedFileName\x06\x09Setup.exe"
at = payload.index(name) + len(name) - 9
payload[at:at + 9] = b"Setup.ex_"
rng = random.Random(20261218)
for i in range(count):
    mutant = bytearray(payload)
    for _ in range(rng.randint(1, 4)):
        where = rng.randrange(4, len(mutant))
        mutant[where] = rng.choice([0, 0xFF, 0x7F, 0x80, rng.randrange(256)])
    open(os.path.join(work, "m%03d.payload" % i), "wb").write(mutant)
PY
  for ((i = 0; i < count; i++)); do
    m=$(printf 'm%03d' "$i")
    "$sfxpack" resource set "$install_exe" TFRMFILES "$work/$m.payload" -o "$work/$m.exe"
    mkdir -p "$work/$m.host"
    if "$sfxpack" extract "$work/$m.payload" -d "$work/$m.host" 2>"$work/$m.err"; then
      : >"$work/$m.err"
    else
      sed -i 's/^sfxpack: //' "$work/$m.err"
    fi
    rm -f "$work/$m.payload"
  done
  # ------------------------------------------------------------ workers side by side, each with its own display
  pids=()
  for ((w = 0; w < workers; w++)); do
    MUTANTS_WORKER=1 MUTANTS_DIR=$work MUTANTS_FIRST=$w MUTANTS_STEP=$workers \
      bash "${BASH_SOURCE[0]}" "$count" >"$work/worker$w.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  passed=0 failed=0
  for ((w = 0; w < workers; w++)); do
    grep -aE '^FAIL|^e2e: .*(error|died)' "$work/worker$w.log" || true
    read -r p f < <(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$work/worker$w.log" | tail -1)
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-1}))
  done
  echo "mutants: $count run in $workers workers; outcomes:"
  cat "$work"/worker*.outcomes | sort | uniq -c | sort -rn
  echo "$passed passed, $failed failed"
  [[ $failed == 0 && $status == 0 ]]
  exit
fi

# ---------------------------------------------------------------- one worker
work=$MUTANTS_DIR
e2e_init "${TMPDIR:-/tmp}"
e2e_new_prefix "worker$MUTANTS_FIRST"
temp=$(e2e_temp_dir)
temp_win=$(e2e_temp_win)
outcomes="$work/worker$MUTANTS_FIRST.outcomes"
: >"$outcomes"

for ((i = MUTANTS_FIRST; i < count; i += MUTANTS_STEP)); do
  m=$(printf 'm%03d' "$i")
  rm -rf "${temp:?}"/* 2>/dev/null || true
  cp "$work/$m.exe" "$E2E_CASE_DIR/m.exe"
  e2e_run_traced "$E2E_CASE_DIR/m.exe"
  # Answer what comes up: the exception box (titled with the application title
  # "m", beside the hidden application window of the same title) and then
  # Close, or the wizard's box.
  app=$(e2e_wait_window m 30) || true
  outcome=""
  for ((t = 0; t < 600; t++)); do
    [[ $(e2e_exit_code) != running ]] && break
    wizard=$(_e2e_windows_titled "Moranvista Install Wizard" | head -1) || true
    report=$(_e2e_windows_titled m | grep -vx "${app:-none}" | head -1) || true
    if [[ -n $wizard ]]; then
      e2e_press_ok "$wizard"
      e2e_wait_window_gone "$wizard" 10 >/dev/null || true
      outcome=${outcome:-wizard box}
    elif [[ -n $report ]]; then
      e2e_press_ok "$report"
      e2e_wait_window_gone "$report" 10 >/dev/null || true
      e2e_close_app m.exe
      outcome="exception report"
    else
      sleep 0.1
    fi
  done
  e2e_wait_exit 60 || true
  echo "${outcome:-ended by itself}" >>"$outcomes"
  e2e_check_eq "$m: exit code" 0 "$E2E_EXIT"
  e2e_assert_no_crash "$m" >/dev/null
  # The box shows its text up to the first zero byte, as a C string.
  expected_error=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read().rstrip(b"\n"); sys.stdout.buffer.write((d + b"." if d else b"").split(b"\0")[0])' "$work/$m.err")
  # The host names its targets below its folder; the installer below the temporary folder.
  expected_error=${expected_error//"$work/$m.host"/"${temp_win%\\}"}
  if [[ -n $expected_error ]]; then
    e2e_check_eq "$m: the installer's error is the host's" "$expected_error" "$(e2e_box_text 1)"
  fi
  # The same files, byte for byte, under the same names, as the host wrote,
  # and nothing else. Both read a name's bytes in Windows-1252 and store it
  # in UTF-8 (a byte that code page leaves undefined as the character of its
  # number).
  difference=$(python3 - "$work/$m.host" "$temp" <<'PY'
import os, sys
host, wine = sys.argv[1].encode(), sys.argv[2].encode()
expected = {n: n for n in os.listdir(host)}
actual = set(os.listdir(wine))
problems = [b"missing " + n for n in expected if n not in actual] + [b"extra " + n for n in actual if n not in expected]
for shown, original in expected.items():
    if shown in actual and open(os.path.join(host, original), "rb").read() != open(os.path.join(wine, shown), "rb").read():
        problems.append(b"differs " + shown)
print(b"; ".join(problems).decode("utf-8", "replace"))
PY
)
  e2e_check_eq "$m: the same files as the host's" "" "$difference"
done
e2e_summary
