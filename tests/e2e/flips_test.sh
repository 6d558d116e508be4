#!/usr/bin/env bash
# One byte changed in a packed installer, run under Wine and read by
# `sfxpack verify` and `sfxpack extract`. A seeded sample of random changes in
# each region of the file (the PE headers, the resource directory, the
# payload, the checksum record, the status window's form) and the targeted
# changes of a table. The rule for every change: the installer never starts
# Setup.exe with a byte that is not as packed (a carried file, or the status
# window it showed), never crashes, never stalls; a change in the payload,
# the record or the form is named by verify. Each targeted change must give
# the damaged box, exit code 1, no Setup.exe, and fail verify.
#
# Prints the outcomes by region. Usage: flips_test.sh [PER_REGION [WORKERS]]
# FLIPS_SFXPACK names another sfxpack to pack and read with (its own stub);
# FLIPS_ONLY=REGEX runs the cases whose names match.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
per_region=${1:-20}
workers=${2:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
sfxpack=${FLIPS_SFXPACK:-$root/out/host/sfxpack}
setup_exe="$root/out/win32/Setup.exe"
[[ -x $sfxpack && -f $setup_exe ]] || { echo "flips_test: run scripts/build first" >&2; exit 1; }

if [[ ${FLIPS_WORKER:-} != 1 ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/flips.XXXXXX")
  [[ ${E2E_KEEP:-} == 1 ]] || trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/files"
  # ------------------------------------------------------------ the installer and its changed copies
  python3 - "$work/files" <<'PY'
import os, random, sys
rng = random.Random(31)
out = sys.argv[1]
open(os.path.join(out, "readme.txt"), "wb").write(b"read me\r\n" * 200)
open(os.path.join(out, "noise.bin"), "wb").write(bytes(rng.randrange(256) for _ in range(40000)))
PY
  cp "$setup_exe" "$work/files/Setup.exe"
  (cd "$work/files" && "$sfxpack" pack -o "$work/good.exe" --raw noise.bin readme.txt noise.bin Setup.exe >/dev/null 2>&1)
  # flips.txt: CASE REGION OFFSET VALUE [OFFSET VALUE]; the targeted cases are named, the others numbered.
  python3 - "$work" "$per_region" <<'PY'
import os, random, re, struct, sys
work, per_region = sys.argv[1], int(sys.argv[2])
exe = open(os.path.join(work, "good.exe"), "rb").read()
u16 = lambda at: struct.unpack_from("<H", exe, at)[0]
u32 = lambda at: struct.unpack_from("<I", exe, at)[0]
pe = u32(0x3C)
opt = pe + 24
sections = [struct.unpack_from("<8sIIII", exe, opt + u16(pe + 20) + 40 * i) for i in range(u16(pe + 6))]
rsrc_rva = u32(opt + 96 + 2 * 8)
va, vsize, raw = next((s[2], s[1], s[4]) for s in sections if s[2] <= rsrc_rva < s[2] + s[1])
base = raw + rsrc_rva - va   # the resource section in the file
# The RCDATA names: where each name's string and data entry lie, and its data.
found, first_data = {}, len(exe)
def walk(at, depth, path):
    global first_data
    for i in range(u16(at + 12) + u16(at + 14)):
        entry = at + 16 + 8 * i
        name, target = u32(entry), u32(entry + 4)
        label, text_at = name, None
        if name & 0x80000000:
            text_at = base + (name & 0x7FFFFFFF)
            label = exe[text_at + 2:text_at + 2 + 2 * u16(text_at)].decode("utf-16-le")
        if target & 0x80000000:
            walk(base + (target & 0x7FFFFFFF), depth + 1, path + [(label, text_at)])
        else:
            data = base + target
            offset = raw + u32(data) - va
            first_data = min(first_data, offset)
            if path[0][0] == 10:
                found[path[1][0]] = (path[1][1], data, offset, u32(data + 4))
walk(base, 0, [])
def data_of(name):
    _, _, at, size = found[name]
    return at, at + size
payload_at, _ = data_of("TFRMFILES")
payload = exe[payload_at:data_of("TFRMFILES")[1]]
form_at, _ = data_of("TFORM1")
regions = {
    "headers": (0, u32(opt + 60)),
    "directory": (base, first_data),
    "payload": data_of("TFRMFILES"),
    "record": data_of("TFRMFILESCRC"),
    "form": data_of("TFORM1"),
}
lines = []
def flip(case, region, *places):
    lines.append(" ".join([case, region] + ["%d %d" % (at, value) for at, value in places]))
rng = random.Random(20270104)
for region, (start, end) in regions.items():
    for n in range(per_region):
        at = rng.randrange(start, end)
        flip("%s-%02d" % (region, n), region, (at, exe[at] ^ rng.randrange(1, 256)))
def top_of_rva(name):
    at = found[name][1] + 3
    return (at, exe[at] ^ 0x40)
def letter(name, index):
    at = found[name][0] + 2 + 2 * index
    return (at, exe[at] ^ 0x01)
stored = payload_at + payload.index(b"\x08FileData") + 9 + 5 + 4 + 20000   # inside noise.bin
status = form_at + exe[form_at:].index(b"Installing Files") + 15           # "Installing File'"
for name in ("TFRMFILESCRC", "TFRMFILES", "TFORM1"):
    flip("rva-" + name, "targeted", top_of_rva(name))
    flip("name-" + name, "targeted", letter(name, len(name) - 1))
flip("name-TFRMFILESCRC-and-stored", "targeted", letter("TFRMFILESCRC", 11), (stored, exe[stored] ^ 0x01))
flip("status-text", "targeted", (status, 0x27))
only = os.environ.get("FLIPS_ONLY")
lines = [l for l in lines if not only or re.fullmatch(only, l.split()[0])]
open(os.path.join(work, "flips.txt"), "w").write("\n".join(lines) + "\n")
for line in lines:
    case, _, *rest = line.split()
    mutant = bytearray(exe)
    for i in range(0, len(rest), 2):
        mutant[int(rest[i])] = int(rest[i + 1])
    open(os.path.join(work, case + ".exe"), "wb").write(mutant)
PY
  # ------------------------------------------------------------ what the tools say
  while read -r case region _; do
    rc=0; timeout 120 "$sfxpack" verify "$work/$case.exe" >/dev/null 2>&1 || rc=$?
    echo "$rc" >"$work/$case.verify"
    mkdir -p "$work/$case.out"
    rc=0; timeout 120 "$sfxpack" extract "$work/$case.exe" -d "$work/$case.out" >/dev/null 2>&1 || rc=$?
    echo "$rc" >"$work/$case.extract"
    rm -rf "$work/$case.out"
  done <"$work/flips.txt"
  # ------------------------------------------------------------ the installers, in workers side by side
  pids=()
  for ((w = 0; w < workers; w++)); do
    FLIPS_WORKER=1 FLIPS_DIR=$work FLIPS_FIRST=$w FLIPS_STEP=$workers \
      bash "${BASH_SOURCE[0]}" >"$work/worker$w.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  for ((w = 0; w < workers; w++)); do grep -aE '^FAIL|^e2e: .*(error|died)' "$work/worker$w.log" || true; done
  python3 - "$work" <<'PY' || status=1
import os, sys
work = sys.argv[1]
rows, order, failures, notes = {}, [], [], []
kinds = ["no Setup", "Setup, right bytes", "Setup, wrong bytes", "crash", "stall"]
for line in open(os.path.join(work, "flips.txt")):
    case, region = line.split()[:2]
    path = os.path.join(work, case + ".outcome")
    outcome = open(path).read().split("|") if os.path.exists(path) else ["missing", "?", ""]
    kind, code, box = outcome[0], outcome[1], outcome[2].strip()
    note = outcome[3].strip() if len(outcome) > 3 else ""
    if note:
        notes.append("%s (%s): %s" % (case, region, note))
    verify = int(open(os.path.join(work, case + ".verify")).read())
    extract = int(open(os.path.join(work, case + ".extract")).read())
    if region == "targeted":
        print("%-26s stub: %-20s exit %-7s box: %-9s verify %d, extract %d" % (case, kind, code, box or "-", verify, extract))
        if kind != "no Setup" or code != "1" or box != "damaged" or verify != 1:
            failures.append("%s: wanted the damaged box, exit 1, no Setup.exe and verify 1" % case)
        continue
    if region not in rows:
        rows[region] = {k: 0 for k in kinds + ["verify fails", "extract fails", "flips"]}
        order.append(region)
    row = rows[region]
    row["flips"] += 1
    row[kind if kind in kinds else "stall"] += 1
    row["verify fails"] += verify != 0
    row["extract fails"] += extract != 0
    if kind not in ("no Setup", "Setup, right bytes"):
        failures.append("%s (%s): %s, exit %s" % (case, region, kind, code))
    if region in ("payload", "record", "form") and verify == 0:
        failures.append("%s (%s): verify passed" % (case, region))
print()
header = ["region", "flips"] + kinds + ["verify fails", "extract fails"]
print(" | ".join(header))
for region in order:
    print(" | ".join([region] + [str(rows[region][k]) for k in header[1:]]))
for n in notes:
    print("note - " + n)
for f in failures:
    print("FAIL - " + f)
print("%d cases, %d failed" % (sum(1 for _ in open(os.path.join(work, "flips.txt"))), len(failures)))
sys.exit(1 if failures else 0)
PY
  exit $status
fi

# ---------------------------------------------------------------- one worker
# shellcheck source=tests/e2e/lib.sh
source "$here/lib.sh"
work=$FLIPS_DIR
e2e_init "${TMPDIR:-/tmp}"
title="Moranvista Install Wizard"
mapfile -t lines <"$work/flips.txt"
# A crash: the installer's own fault, which Wine reports as unhandled and
# hands to its debugger (exit code 5 once that is answered). A fault inside
# Wine's code that Wine catches and passes over (its "ignoring exception"
# error, seen when Wine itself reads a damaged version resource at the first
# window) is noted, not counted.
crashed() {
  grep -aqE 'wine: Unhandled|Unhandled (page fault|exception)|starting debugger' "$E2E_TRACE" ||
    [[ -n $(e2e_unix_pids winedbg.exe) ]]
}
for ((i = FLIPS_FIRST; i < ${#lines[@]}; i += FLIPS_STEP)); do
  read -r case region _ <<<"${lines[i]}"
  e2e_new_prefix "$case"
  temp=$(e2e_temp_dir)
  cp "$work/$case.exe" "$E2E_CASE_DIR/f.exe"
  e2e_run_traced "$E2E_CASE_DIR/f.exe"
  # Answer each box as its call shows up in the trace: the installer's own
  # (titled as its boxes are), the start-up error, or the exception report
  # (titled "f", as the 1x1 hidden application window is), after which the
  # installer waits for the user: a stall.
  kind="" box="" seen=0
  deadline=$((SECONDS + 60))
  while [[ $(e2e_exit_code) == running ]]; do
    if crashed; then kind=crash; break; fi
    if ((SECONDS > deadline)); then kind=stall; break; fi
    n=$(e2e_call_count user32.MessageBoxA)
    if ((n == seen)); then sleep 0.1; continue; fi
    seen=$n
    caption=$(e2e_call_arg user32.MessageBoxA "$n" 3)
    case $caption in
      "$title") if e2e_box_text "$n" | head -1 | grep -q '^The installer is damaged'; then box=damaged; else box=wizard; fi ;;
      "Application Error") box=start-up ;;
      *) box=report ;;
    esac
    wid=""
    for ((t = 0; t < 200; t++)); do
      for w in $(_e2e_windows_titled "$caption"); do
        [[ $(timeout 5 xwininfo -id "$w" 2>/dev/null | sed -n 's/^ *Width: //p') == 1 ]] || wid=$w
      done
      [[ -z $wid ]] || break
      sleep 0.05
    done
    [[ -n $wid ]] || { e2e_fail "$case: the box $caption shows"; break; }
    e2e_press_ok "$wid"
    e2e_wait_window_gone "$wid" 10 >/dev/null || true
    if [[ $box == report ]]; then kind=stall; break; fi
  done
  if [[ -z $kind ]] && crashed; then kind=crash; fi
  note=""
  ! grep -aq 'err:seh' "$E2E_TRACE" || note="Wine passed over a fault of its own"

  code=$(e2e_exit_code)
  if [[ -z $kind ]]; then
    if [[ $(e2e_call_count shell32.ShellExecuteA) == 0 ]]; then
      kind="no Setup"
    else
      # Every carried file as packed, and a status window from the form as packed.
      kind="Setup, right bytes"
      for f in readme.txt noise.bin Setup.exe; do
        cmp -s "$work/files/$f" "$temp$f" || kind="Setup, wrong bytes"
      done
      [[ $region != form && $case != status-text ]] || kind="Setup, wrong bytes"
    fi
  fi
  echo "$kind|$code|$box|$note" >"$work/$case.outcome"
  e2e_pass "$case: $kind, exit $code, box ${box:--}"
done
e2e_summary
