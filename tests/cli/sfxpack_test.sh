#!/usr/bin/env bash
# sfxpack on the command line: exact output and exit codes of each command on
# small fixtures, its errors, and independent checks of what it writes.
# Usage: sfxpack_test.sh SFXPACK STUB.exe
set -uo pipefail
sfxpack=$(realpath "$1")
stub=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0 failed=0
check() {  # WHAT EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL - %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}
run() {  # runs sfxpack; sets out, err, code
  out=$("$sfxpack" "$@" 2>"$work/stderr")
  code=$?
  err=$(cat "$work/stderr")
}

printf 'readme\r\n' >readme.txt
head -c 40000 /dev/zero | tr '\0' 'z' >zeros.dat
printf 'MZ-not-really-a-program' >Setup.exe

# ---------------------------------------------------------------- help and usage
run --help
check "help: exit code" 0 "$code"
check "help: first line" "sfxpack: builds self-extracting installers for 32-bit Windows from your files," "${out%%$'\n'*}"
run --version
check "version" "sfxpack 0.1.0" "$out"
run pack --help
check "pack --help: exit code" 0 "$code"
[[ $out == *"--as FILE=NAME"* ]]
check "pack --help: names --as" 0 $?
run
check "no command: exit code" 2 "$code"
run pack readme.txt
check "pack without -o: exit code" 2 "$code"
check "pack without -o: message" "sfxpack: --output is required" "${err%%$'\n'*}"
run frobnicate
check "unknown command: exit code" 2 "$code"

# ---------------------------------------------------------------- pack, list, verify, extract
run pack -o a.exe --stub "$stub" --raw zeros.dat --as readme.txt=ReadMe.txt readme.txt Setup.exe zeros.dat
check "pack: exit code" 0 "$code"
check "pack: quiet" "" "$err"
run pack -o b.exe --stub "$stub" --raw zeros.dat --as readme.txt=ReadMe.txt readme.txt Setup.exe zeros.dat
cmp -s a.exe b.exe
check "pack twice gives the same bytes" 0 $?
head -c 300000 /dev/urandom >noise.bin
seq 1 100000 >lines.txt
"$sfxpack" pack -o one.exe --stub "$stub" -j 1 Setup.exe noise.bin lines.txt zeros.dat >/dev/null 2>&1
"$sfxpack" pack -o many.exe --stub "$stub" -j 8 Setup.exe noise.bin lines.txt zeros.dat >/dev/null 2>&1
cmp -s one.exe many.exe
check "packing on 8 threads gives the bytes of packing on one" 0 $?
"$sfxpack" pack -o - --stub "$stub" -j 8 Setup.exe noise.bin lines.txt zeros.dat 2>/dev/null >piped.exe
cmp -s one.exe piped.exe
check "packing to standard output gives the same bytes as into a file" 0 $?
# Compression levels: each gives the same bytes on one thread and on many,
# extracts byte for byte, and is never larger than level 1; the highest is
# smaller on compressible files.
seq 1 3 200000 | sed 's/$/ setup payload file/' >words.txt
stat_size() { stat -c %s "$1"; }
"$sfxpack" pack -o level1.exe --stub "$stub" -j 1 Setup.exe words.txt lines.txt noise.bin 2>/dev/null
for level in 1 2 5 9 best; do
  flag=(--level "$level")
  [[ $level == best ]] && flag=(--best)
  "$sfxpack" pack -o "l$level-one.exe" --stub "$stub" -j 1 "${flag[@]}" Setup.exe words.txt lines.txt noise.bin 2>/dev/null
  "$sfxpack" pack -o "l$level-many.exe" --stub "$stub" -j 8 "${flag[@]}" Setup.exe words.txt lines.txt noise.bin 2>/dev/null
  cmp -s "l$level-one.exe" "l$level-many.exe"
  check "level $level: 8 threads give the bytes of one" 0 $?
  [[ $(stat_size "l$level-one.exe") -le $(stat_size level1.exe) ]]
  check "level $level: no larger than level 1" 0 $?
  rm -rf "lout$level" && mkdir "lout$level"
  "$sfxpack" extract "l$level-one.exe" -d "lout$level" >/dev/null 2>&1
  cmp -s words.txt "lout$level/words.txt" && cmp -s lines.txt "lout$level/lines.txt" && cmp -s noise.bin "lout$level/noise.bin"
  check "level $level: extracts byte for byte" 0 $?
done
cmp -s level1.exe l1-one.exe
check "level 1 is the default" 0 $?
cmp -s l9-one.exe lbest-one.exe
check "--best is level 9" 0 $?
"$sfxpack" payload -o level1.bin words.txt lines.txt 2>/dev/null
"$sfxpack" payload -o best.bin --best words.txt lines.txt 2>/dev/null
[[ $(( $(stat_size best.bin) * 100 )) -lt $(( $(stat_size level1.bin) * 98 )) ]]
check "--best: a payload smaller than level 1's" 0 $?
for level in 0 10 x; do
  run pack -o bad-level.exe --stub "$stub" --level "$level" Setup.exe
  check "level $level is refused: exit code" 2 "$code"
done
run pack -o bad-level.exe --stub "$stub" --level 3 --best Setup.exe
check "--level and --best together are refused" 2 "$code"
[[ ! -e bad-level.exe ]]
check "nothing written for a refused level" 0 $?

run pack -o bad.exe --stub zeros.dat readme.txt
check "pack with a stub that is no program: exit code" 1 "$code"
check "pack with a stub that is no program: says why" "sfxpack: zeros.dat: not a PE32 image: no MZ header" "${err##*$'\n'}"
[[ ! -e bad.exe && ! -e bad.exe.sfxpack-part ]]
check "pack with a stub that is no program: nothing left behind" 0 $?
run list a.exe
check "list" "source         extracted as             stored      stored size         size   ratio
FileSource1    ReadMe.txt               compressed           23            8  287.5%
FileSource2    Setup.exe                compressed           38           23  165.2%
FileSource3    zeros.dat                raw              40,004       40,000  100.0%
3 files, 40,031 bytes, stored in 40,065 bytes (100.1%)" "$out"
run list --json a.exe
check "list --json" '{"files": [
  {"name": "FileSource1", "fileName": "readme.txt", "extractedName": "ReadMe.txt", "compressed": true, "storedSize": 23, "size": 8},
  {"name": "FileSource2", "fileName": "Setup.exe", "extractedName": "Setup.exe", "compressed": true, "storedSize": 38, "size": 23},
  {"name": "FileSource3", "fileName": "zeros.dat", "extractedName": "zeros.dat", "compressed": false, "storedSize": 40004, "size": 40000}
], "count": 3, "storedSize": 40065, "size": 40031}' "$out"
run verify a.exe
check "verify: exit code" 0 "$code"
check "verify" "OK: 3 files, 40,031 bytes, all of them extract" "$out"
mkdir out
run extract a.exe -d out
check "extract: exit code" 0 "$code"
cmp -s readme.txt out/ReadMe.txt && cmp -s Setup.exe out/Setup.exe && cmp -s zeros.dat out/zeros.dat
check "extract: the files byte for byte" 0 $?
run pack -o c.exe --stub "$stub" readme.txt
check "pack without Setup.exe: warns" "sfxpack: warning: no file is extracted as Setup.exe; the installer will report it missing" "$err"
run pack -o d.exe --stub "$stub" --as readme.txt=../evil.txt readme.txt
check "pack: a name leaving the folder is refused" 1 "$code"
check "pack: says why" 'sfxpack: the name "../evil.txt" would leave the temporary folder; give a plain file name with --as' "$err"
[[ ! -e d.exe ]]
check "pack: nothing written on failure" 0 $?

# ---------------------------------------------------------------- command-line conventions
# ARGUMENTS|EXIT CODE|STDERR: every usage error is one line and exit code 2.
# STUB stands for the stub.
conventions=(
  "pak|2|sfxpack: unknown command 'pak' (did you mean 'pack'?)"
  "-q lsit a.exe|2|sfxpack: unknown command 'lsit' (did you mean 'list'?)"
  "resource lst a.exe|2|sfxpack: unknown command 'resource lst' (did you mean 'resource list'?)"
  "frobnicate|2|sfxpack: unknown command 'frobnicate' (sfxpack --help lists the commands)"
  "|2|sfxpack: no command given (sfxpack --help lists the commands)"
  "list|2|sfxpack: INSTALLER is required"
  "list a.exe b.exe|2|sfxpack: The following argument was not expected: b.exe"
  "list --frob a.exe|2|sfxpack: The following argument was not expected: --frob"
  "-q -v list a.exe|2|sfxpack: -q and -v do not go together"
  "pack -o j.exe --stub STUB -j -3 Setup.exe|2|sfxpack: --jobs: Value -3 not in range 0 to 256"
  "pack -o j.exe --stub STUB -j 257 Setup.exe|2|sfxpack: --jobs: Value 257 not in range 0 to 256"
  "pack -o j.exe --stub STUB -j 100000 Setup.exe|2|sfxpack: --jobs: Value 100000 not in range 0 to 256"
  "payload -o j.bin -j many Setup.exe|2|sfxpack: --jobs: Value many not in range 0 to 256"
  "pack -o j.exe --stub STUB -j 0 -q Setup.exe|0|"
  "pack -o j.exe --stub STUB -j 256 -q Setup.exe|0|"
)
for convention in "${conventions[@]}"; do
  IFS='|' read -r line want_code want_err <<<"$convention"
  read -r -a args <<<"$line"
  args=("${args[@]/#STUB/$stub}")
  run "${args[@]}"
  check "sfxpack $line: exit code" "$want_code" "$code"
  check "sfxpack $line: stderr" "$want_err" "$err"
done
# The help texts speak the user's words; the format's own names are dump's.
for command in "" pack payload list extract verify dump form compress expand resource "resource set"; do
  # shellcheck disable=SC2086
  run $command --help
  [[ $code == 0 && $out != *PMCS10* && $out != *TFRMFILES* && $out != *stream* && $out != *RCDATA* ]]
  check "sfxpack $command --help: no format terms" 0 $?
done

# "--" ends the options, before the first file or after some.
printf 'dash' >-dash.txt
printf 'list' >list
for line in "-- -dash.txt list Setup.exe" "Setup.exe -- -dash.txt list" "list Setup.exe -- -dash.txt"; do
  read -r -a args <<<"$line"
  run pack -o dash.exe --stub "$stub" "${args[@]}"
  check "pack $line: exit code" 0 "$code"
  names=$("$sfxpack" list dash.exe | awk '/^FileSource/ {print $2}' | LC_ALL=C sort | xargs)
  check "pack $line: carries the three files" "-dash.txt Setup.exe list" "$names"
done

# What pack says: a one-line summary on stdout (stdout is no terminal here),
# a line per file with -v, nothing but errors with -q.
group() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
run pack -o s.exe --stub "$stub" --raw zeros.dat --as readme.txt=ReadMe.txt readme.txt Setup.exe zeros.dat
check "pack: the summary" "sfxpack: wrote s.exe ($(group "$(stat -c %s s.exe)") bytes): 3 files, 40,031 bytes" "$out"
run -v pack -o s.exe --stub "$stub" --raw zeros.dat --as readme.txt=ReadMe.txt readme.txt Setup.exe zeros.dat
check "pack -v: a line per file, then the summary" "  ReadMe.txt                          8 bytes  compressed  readme.txt
  Setup.exe                          23 bytes  compressed  Setup.exe
  zeros.dat                      40,000 bytes  raw         zeros.dat
sfxpack: wrote s.exe ($(group "$(stat -c %s s.exe)") bytes): 3 files, 40,031 bytes" "$out"
run payload -o s.bin readme.txt Setup.exe
check "payload: the summary" "sfxpack: wrote s.bin ($(group "$(stat -c %s s.bin)") bytes): 2 files, 31 bytes" "$out"
run pack -q -o q.exe --stub "$stub" readme.txt
check "pack -q: no warning, no summary" "0||" "$code|$out|$err"
[[ -s q.exe ]]
check "pack -q: writes the installer" 0 $?

# extract makes the folder and its parents; a file in the way is refused.
run extract a.exe -d new/deeper/folder
check "extract into a new folder: exit code" 0 "$code"
cmp -s readme.txt new/deeper/folder/ReadMe.txt && cmp -s zeros.dat new/deeper/folder/zeros.dat
check "extract into a new folder: the files" 0 $?
run extract a.exe -d readme.txt/sub
check "extract below a file: exit code" 1 "$code"
[[ $err == "sfxpack: cannot make the folder readme.txt/sub: "* && $err != *$'\n'* ]]
check "extract below a file: one line" 0 $?
run extract a.exe -d readme.txt
check "extract into a file: message" "1|sfxpack: readme.txt is not a folder" "$code|$err"
run -v extract a.exe -d verbose
check "extract -v: a line per file" "  ReadMe.txt
  Setup.exe
  zeros.dat" "$out"
run -q extract a.exe -d quiet
check "extract -q: silent" "0||" "$code|$out|$err"

# ---------------------------------------------------------------- resources, dump, form
run resource get a.exe TFRMFILES payload.bin
check "resource get: exit code" 0 "$code"
run resource set a.exe TFRMFILES payload.bin -o e.exe
cmp -s a.exe e.exe
check "resource set with the same data gives the same file" 0 $?
if command -v wrestool >/dev/null; then
  wrestool -x --raw -t 10 -n TFRMFILES a.exe >wrestool.bin 2>/dev/null
  cmp -s payload.bin wrestool.bin
  check "wrestool extracts the same payload" 0 $?
  names=$(wrestool -l a.exe 2>/dev/null | grep -c -E "name=('|)(TFORM1|TFRMFILES|MAINICON)")
  check "wrestool lists TFORM1, TFRMFILES and the icon" 3 "$names"
fi
manifest=$("$sfxpack" resource list a.exe | grep -c '^#24 ')
check "the stub carries a manifest" 1 "$manifest"
"$sfxpack" resource list a.exe >resources.txt
grep -q '^#14 ' resources.txt
check "the stub carries its icon group" 0 $?
run dump a.exe --resource TFORM1
check "dump of TFORM1: the first lines" "object Form1: TForm1
  Left = 48
  Top = 295" "$(head -3 <<<"$out")"
"$sfxpack" dump a.exe --resource TFORM1 >form1.txt
run form form1.txt -o form1.bin
"$sfxpack" resource get a.exe TFORM1 form1.orig
cmp -s form1.bin form1.orig
check "dump then form gives TFORM1 back" 0 $?
check "TFORM1 is 835 bytes" 835 "$(stat -c %s form1.orig)"
"$sfxpack" dump payload.bin --bytes >payload.txt
"$sfxpack" form payload.txt -o payload.again
cmp -s payload.bin payload.again
check "dump --bytes then form gives the payload back" 0 $?

# ---------------------------------------------------------------- compress, expand
run compress zeros.dat zeros.pmcs
check "compress: exit code" 0 "$code"
run expand zeros.pmcs zeros.back
cmp -s zeros.dat zeros.back
check "expand gives the input back" 0 $?
printf 'abc' | "$sfxpack" compress - - | od -An -tx1 | tr -s ' \n' ' ' >abc.hex
check "compress of abc through pipes" " 50 4d 43 53 31 30 08 00 00 00 04 00 00 00 80 61 62 63 " "$(cat abc.hex)"

# ---------------------------------------------------------------- errors
run list missing.exe
check "missing file: exit code" 1 "$code"
check "missing file: one line" "sfxpack: cannot open missing.exe: No such file or directory" "$err"
printf 'MZ' >tiny.exe
run list tiny.exe
check "damaged executable: exit code" 1 "$code"
[[ $err == "sfxpack: tiny.exe: not a PE32 image: "* && $err != *$'\n'* ]]
check "damaged executable: one line naming it" 0 $?
printf 'garbage!' >garbage.bin
run verify garbage.bin
check "not a stream: exit code" 1 "$code"
check "not a stream: message" "sfxpack: Invalid stream format" "$err"
head -c 30 payload.bin >cut.bin
run verify cut.bin
check "cut stream: exit code" 1 "$code"
head -c -40 payload.bin >cut2.bin
run verify cut2.bin
check "cut inside a value: the installer's own message" "sfxpack: Error reading FileSource3.FileData: Stream read error" "$err"
run expand garbage.bin x.out
check "expand of a foreign file" "sfxpack: garbage.bin: Wrong file type" "$err"

# Files that cannot be read: the first of them in the order given is the one
# reported, in the same words on many threads as on one. Unreadable files
# need a user other than root; as root the test runs as nobody, with its own
# copies of the programs: the build tree may lie in a folder only its owner
# can enter.
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  mkdir -m 755 "$work/bin"
  cp "$sfxpack" "$work/bin/sfxpack" && cp "$stub" "$work/bin/stub.exe"
  sfxpack=$work/bin/sfxpack stub=$work/bin/stub.exe
  mkdir -m 777 "$work/locked" && cd "$work/locked"
  for i in $(seq 1 40); do head -c $((i * 3000)) /dev/urandom >"f$i.bin"; done
  chmod 000 f7.bin f30.bin
  nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  for order in "sort" "sort -r"; do
    mapfile -t list < <(printf 'f%d.bin\n' $(seq 1 40) | $order)
    first=$(printf '%s\n' "${list[@]}" | grep -m1 -x -e f7.bin -e f30.bin)
    for jobs in 1 16; do
      expected="sfxpack: cannot open $first: Permission denied"
      err=$("${nobody[@]}" "$sfxpack" pack -o out.exe --stub "$stub" -j "$jobs" "${list[@]}" 2>&1 >/dev/null | tail -1)
      check "unreadable files ($order, $jobs threads): the first is reported" "$expected" "$err"
    done
  done
  [[ ! -e out.exe && ! -e out.exe.sfxpack-part ]]
  check "unreadable files: nothing left behind" 0 $?
  cd "$work"
fi

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
