#!/usr/bin/env bash
# sfxpack on the command line: exact output and exit codes of each command on
# small fixtures, its errors, and independent checks of what it writes.
# Usage: sfxpack_test.sh SFXPACK STUB.exe
set -uo pipefail
# shellcheck source=tests/cli/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
cli_start "$@"

printf 'readme\r\n' >readme.txt
head -c 40000 /dev/zero | tr '\0' 'z' >zeros.dat
windows_program >Setup.exe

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
# Blocks of every shape (none, exactly one, one and a byte, many), stored and
# compressed: the installer file is made around a payload written in place,
# standard output takes it in order; the same bytes either way and on any
# number of threads, and what was packed extracts.
: >empty.dat
seq 1 6000 | head -c 32783 >block.txt
seq 1 6001 | head -c 32784 >block1.txt
"$sfxpack" pack -o shapes-1.exe --stub "$stub" -j 1 --raw noise.bin Setup.exe empty.dat block.txt block1.txt lines.txt noise.bin >/dev/null 2>&1
for jobs in 2 16 -; do
  if [[ $jobs == - ]]; then
    "$sfxpack" pack -o - --stub "$stub" -j 16 --raw noise.bin Setup.exe empty.dat block.txt block1.txt lines.txt noise.bin 2>/dev/null >shapes-piped.exe
    cmp -s shapes-1.exe shapes-piped.exe
    check "blocks of every shape: standard output gives the bytes of a file" 0 $?
  else
    "$sfxpack" pack -o "shapes-$jobs.exe" --stub "$stub" -j "$jobs" --raw noise.bin Setup.exe empty.dat block.txt block1.txt lines.txt noise.bin >/dev/null 2>&1
    cmp -s shapes-1.exe "shapes-$jobs.exe"
    check "blocks of every shape: $jobs threads give the bytes of one" 0 $?
  fi
done
run verify shapes-1.exe
check "blocks of every shape: verify" "0 OK: 6 files, 946,870 bytes, all of them extract and match their checksums
not signed" "$code $out"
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
FileSource1    ReadMe.txt               raw                  12            8  150.0%
FileSource2    Setup.exe                compressed           53          184   28.8%
FileSource3    zeros.dat                raw              40,004       40,000  100.0%
3 files, 40,192 bytes, stored in 40,069 bytes (99.7%)" "$out"
run list --json a.exe
check "list --json" '{"files": [
  {"name": "FileSource1", "fileName": "readme.txt", "extractedName": "ReadMe.txt", "compressed": false, "method": "raw", "storedSize": 12, "size": 8, "crc32": "2fe896f2"},
  {"name": "FileSource2", "fileName": "Setup.exe", "extractedName": "Setup.exe", "compressed": true, "method": "lzrw1kh", "storedSize": 53, "size": 184, "crc32": "0d1389a0"},
  {"name": "FileSource3", "fileName": "zeros.dat", "extractedName": "zeros.dat", "compressed": false, "method": "raw", "storedSize": 40004, "size": 40000, "crc32": "43859d15"}
], "count": 3, "storedSize": 40069, "size": 40192, "codePage": 1252, "versionInfo": {"FileDescription": "Installer", "FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0"}, "texts": {}, "launch": {"program": "Setup.exe", "arguments": "", "startsWith": "program", "privateFolder": false, "passArgs": false, "wait": false, "cleanup": false, "silent": false, "admin": false}}' "$out"
run verify a.exe
check "verify: exit code" 0 "$code"
check "verify" "OK: 3 files, 40,192 bytes, all of them extract and match their checksums
not signed" "$out"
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
  "list a.exe b.exe|2|sfxpack: the following argument was not expected: b.exe"
  "list --frob a.exe|2|sfxpack: the following argument was not expected: --frob"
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
check "pack: the summary" "sfxpack: wrote s.exe ($(group "$(stat -c %s s.exe)") bytes): 3 files, 40,192 bytes" "$out"
run -v pack -o s.exe --stub "$stub" --raw zeros.dat --as readme.txt=ReadMe.txt readme.txt Setup.exe zeros.dat
check "pack -v: a line per file, then the summary" "  ReadMe.txt                          8 bytes  raw         readme.txt  (compressed, it would not be smaller)
  Setup.exe                         184 bytes  compressed  Setup.exe
  zeros.dat                      40,000 bytes  raw         zeros.dat
sfxpack: wrote s.exe ($(group "$(stat -c %s s.exe)") bytes): 3 files, 40,192 bytes" "$out"
run -v pack -o s.exe --stub "$stub" lines.txt
check "pack -v: a file that compresses" "$(printf '  %-24s %12s bytes  %-10s  lines.txt' lines.txt "$(group "$(stat -c %s lines.txt)")" compressed)" \
  "${out%%$'\n'*}"
run payload -o s.bin readme.txt Setup.exe
check "payload: the summary" "sfxpack: wrote s.bin ($(group "$(stat -c %s s.bin)") bytes): 2 files, 192 bytes" "$out"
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
check "extract -v: a line per file, then the summary" "  ReadMe.txt
  Setup.exe
  zeros.dat
sfxpack: extracted 3 files into verbose" "$out"
run -q extract a.exe -d quiet
check "extract -q: silent" "0||" "$code|$out|$err"

# ---------------------------------------------------------------- names and inputs pack refuses
# Each case: the message, then the arguments after "pack -o out.exe --stub STUB", all split at "|".
mkdir -p docs/a docs/b
printf 'a' >docs/a/copyright
printf 'b' >docs/b/COPYRIGHT
mkfifo pipe
printf 'x' >$'latin1-\xe9.txt'
long=$(printf 'n%.0s' $(seq 1 256))
refusals=(
  'sfxpack: the names of docs/a/copyright and docs/b/COPYRIGHT are the same on Windows, where case does not count ("COPYRIGHT"): the second would replace the first; give one of them another name with --as|docs/a/copyright|docs/b/COPYRIGHT|Setup.exe'
  'sfxpack: the names of readme.txt and Setup.exe are the same on Windows, where case does not count ("Setup.exe"): the second would replace the first; give one of them another name with --as|--as|readme.txt=setup.exe|readme.txt|Setup.exe'
  'sfxpack: docs is a folder: an installer carries plain files; give its files, e.g. docs/*|Setup.exe|docs'
  'sfxpack: pipe is a FIFO: an installer carries plain files|Setup.exe|pipe'
  'sfxpack: /dev/zero is a device: an installer carries plain files|Setup.exe|/dev/zero'
  'sfxpack: --as nope.txt=x.txt: nope.txt is not among the files to carry|--as|nope.txt=x.txt|Setup.exe'
  'sfxpack: the name "NUL" is a name Windows reserves for a device; give another name with --as|--as|readme.txt=NUL|readme.txt|Setup.exe'
  'sfxpack: the name "com1.txt" is a name Windows reserves for a device; give another name with --as|--as|readme.txt=com1.txt|readme.txt|Setup.exe'
  'sfxpack: the name "trail " ends in a space, which Windows drops; give another name with --as|--as|readme.txt=trail |readme.txt|Setup.exe'
  'sfxpack: the name "trail." ends in a dot, which Windows drops; give another name with --as|--as|readme.txt=trail.|readme.txt|Setup.exe'
  'sfxpack: the name "q?.txt" holds "?", which Windows file names cannot hold; give another name with --as|--as|readme.txt=q?.txt|readme.txt|Setup.exe'
  $'sfxpack: the name "a\tb" holds a control character; give another name with --as|--as|readme.txt=a\tb|readme.txt|Setup.exe'
  'sfxpack: the name "" is empty; give another name with --as|--as|readme.txt=|readme.txt|Setup.exe'
  "sfxpack: the name \"$long\" is longer than 255 characters; give another name with --as|--as|readme.txt=$long|readme.txt|Setup.exe"
  'sfxpack: the name "Жук.txt" cannot be written in Windows-1252 (the code page of the names; --codepage chooses another); give another name with --as|--as|readme.txt=Жук.txt|readme.txt|Setup.exe'
  'sfxpack: the name "ā.txt" cannot be written in Windows-1252 (the code page of the names; --codepage chooses another); give another name with --as|--as|readme.txt=ā.txt|readme.txt|Setup.exe'
  $'sfxpack: the name of latin1-\xe9.txt is not UTF-8, so its characters are unknown; give another name with --as|Setup.exe|latin1-\xe9.txt'
  'sfxpack: --codepage 437: names can be packed in code page 874, 1250 to 1258, 932, 936, 949, 950 or 65001 (UTF-8) (Windows-1252 by default)|--codepage|437|Setup.exe'
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r -a parts <<<"$refusal"
  rm -f out.exe
  out=$(timeout 20 "$sfxpack" pack -o out.exe --stub "$stub" "${parts[@]:1}" 2>"$work/stderr")
  code=$?
  err=$(cat "$work/stderr")
  check "pack ${parts[*]:1}: exit code" 1 "$code"
  check "pack ${parts[*]:1}: message" "${parts[0]}" "$err"
  [[ ! -e out.exe && ! -e out.exe.sfxpack-part ]]
  check "pack ${parts[*]:1}: nothing written" 0 $?
done
cp Setup.exe setup.keep
for output in Setup.exe ./docs/../Setup.exe; do
  run pack -o "$output" --stub "$stub" Setup.exe readme.txt
  check "pack -o $output with Setup.exe as input: refused" \
    "1 sfxpack: the output $output is the input Setup.exe: the installer would replace it; write it elsewhere" "$code $err"
  cmp -s Setup.exe setup.keep
  check "pack -o $output with Setup.exe as input: Setup.exe kept" 0 $?
done
# ---------------------------------------------------------------- the one rule for every file read
# A FIFO, a folder or a device given where the tool reads a file: one line
# naming it, exit 1, at once (a FIFO would otherwise wait for a writer), and
# nothing written. Each case: the bad input, then the arguments, split at "|".
inputs=(
  'pipe|pack|-o|out.exe|--stub|STUB|--icon|pipe|Setup.exe'
  'docs|pack|-o|out.exe|--stub|STUB|--icon|docs|Setup.exe'
  'pipe|pack|-o|out.exe|--stub|STUB|--texts|pipe|Setup.exe'
  'docs|pack|-o|out.exe|--stub|STUB|--texts|docs|Setup.exe'
  '/dev/zero|pack|-o|out.exe|--stub|/dev/zero|Setup.exe'
  'pipe|pack|-o|out.exe|--stub|pipe|Setup.exe'
  'pipe|resource|set|a.exe|TFRMFILES|pipe|-o|out.exe'
  'docs|resource|set|a.exe|TFRMFILES|docs|-o|out.exe'
  'pipe|form|pipe|-o|out.exe'
  'pipe|expand|pipe|out.exe'
  'docs|compress|docs|out.exe'
  'pipe|verify|pipe'
  'docs|list|docs'
)
for case in "${inputs[@]}"; do
  IFS='|' read -r -a parts <<<"$case"
  args=("${parts[@]:1}")
  args=("${args[@]/#STUB/$stub}")
  rm -f out.exe
  err=$(timeout 20 "$sfxpack" "${args[@]}" 2>&1 >/dev/null)
  code=$?
  what="a FIFO"
  [[ ${parts[0]} == docs ]] && what="a folder"
  [[ ${parts[0]} == /dev/zero ]] && what="a device"
  check "${args[*]:0:2} with ${parts[0]}: exit code" 1 "$code"
  check "${args[*]:0:2} with ${parts[0]}: one line naming it" "sfxpack: ${parts[0]} is $what: give a plain file" "$err"
  [[ ! -e out.exe ]]
  check "${args[*]:0:2} with ${parts[0]}: nothing written" 0 $?
done
# A pipe the shell hands over has a writer at its other end: it is read.
run pack -o out.exe --stub "$stub" --texts <(printf 'box.title = Piped\n') Setup.exe
check "pack --texts <(...): read" "0 box.title = Piped" "$code $("$sfxpack" texts out.exe | grep '^box.title')"

# ---------------------------------------------------------------- a stopped pack leaves nothing
# pack stopped by each signal while it writes over an older installer: it
# ends by the signal, no part file is left, and the old installer is intact.
# (A background job of a script ignores SIGINT: python gives it back.)
head -c 120000000 /dev/urandom >big.bin
cp a.exe old.exe
cp old.exe old.keep
for sig in KILL TERM INT HUP; do
  python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
    "$sfxpack" pack -o old.exe --stub "$stub" big.bin Setup.exe >/dev/null 2>&1 &
  pid=$!
  # Until it writes: its output open, as an unnamed file in this folder or as the part file.
  for ((t = 0; t < 1000; t++)); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -qE "$PWD/(#[0-9]+ \(deleted\)|old\.exe\.sfxpack-part)$" && break
    sleep 0.01
  done
  kill "-$sig" "$pid"
  { wait "$pid"; } 2>/dev/null
  code=$?
  check "pack stopped by SIG$sig: ends by it" "$((128 + $(kill -l "$sig")))" "$code"
  check "pack stopped by SIG$sig: no part file" "" "$(ls -a | grep -F sfxpack-part)"
  cmp -s old.exe old.keep
  check "pack stopped by SIG$sig: the old installer intact" 0 $?
done
run pack -o old.exe --stub "$stub" readme.txt Setup.exe
run verify old.exe
check "pack over an older installer: replaced" "0 OK: 2 files" "$code ${out%%,*}"
check "... with no part file" "" "$(ls -a | grep -F sfxpack-part)"
rm -f big.bin

run pack -o long.exe --stub "$stub" --as "readme.txt=${long:0:201}" readme.txt Setup.exe
check "pack of a long name: packs and warns" "0 sfxpack: warning: the name of readme.txt is 201 characters long: with the temporary folder it may not fit a Windows path of 259 characters" "$code $err"
run verify long.exe
check "verify of a long name: passes and warns" "0 sfxpack: warning: FileSource1 is extracted under a name of 201 characters: with the temporary folder it may not fit a Windows path of 259 characters" "$code $err"

# ---------------------------------------------------------------- names in a code page
printf 'hi' >'héllo wörld.txt'
run pack -o latin.exe --stub "$stub" 'héllo wörld.txt' Setup.exe
"$sfxpack" resource get latin.exe TFRMFILES latin.bin
check "a UTF-8 name is stored in Windows-1252 (FileName and ExtractedFileName)" 2 \
  "$(grep -o -a $'h\xe9llo w\xf6rld.txt' latin.bin | wc -l)"
run list latin.exe
[[ $(sed -n 2p <<<"$out") == "FileSource1    héllo wörld.txt "* ]]
check "list shows the name in UTF-8" 0 $?
run list --json latin.exe
iconv -f UTF-8 -t UTF-8 <<<"$out" >/dev/null
check "list --json is UTF-8" 0 $?
mkdir latin
run extract latin.exe -d latin
cmp -s 'héllo wörld.txt' 'latin/héllo wörld.txt'
check "extract writes the UTF-8 name" 0 $?
run pack -o cyrillic.exe --stub "$stub" --codepage 1251 --as readme.txt=Жук.txt readme.txt Setup.exe
check "pack --codepage 1251" 0 "$code"
"$sfxpack" resource get cyrillic.exe NAMECODEPAGE record.bin
check "the code page's record" " 01 00 e3 04" "$(od -An -tx1 record.bin)"
run list --json cyrillic.exe
[[ $out == *'"extractedName": "Жук.txt"'* && $out == *'"codePage": 1251'* ]]
check "list --json of Windows-1251 names: the name and the code page" 0 $?
"$sfxpack" resource get cyrillic.exe TFRMFILES cyrillic.bin
run resource set cyrillic.exe TFRMFILES latin.bin -o relabelled.exe
check "resource set of a new payload: says the record goes" "sfxpack: note: the record of the old payload's code page (NAMECODEPAGE, Windows-1251) is removed with it: the new names are read as Windows-1252; give --codepage for another" "$err"
run list --json relabelled.exe
[[ $out == *'"extractedName": "héllo wörld.txt"'* && $out == *'"codePage": 1252'* ]]
check "resource set of a new payload: its names read as Windows-1252" 0 $?
printf '\x02\x00\xe3\x04' >record2.bin
run resource set cyrillic.exe NAMECODEPAGE record2.bin -o record2.exe
check "resource set of a record of an unknown layout: refused" \
  "1 sfxpack: NAMECODEPAGE has layout version 2, which this sfxpack does not know" "$code $err"
run resource set cyrillic.exe TFRMFILES cyrillic.bin -o same.exe
check "resource set of the same payload: the record stays" "0 " "$code $err"
cmp -s cyrillic.exe same.exe
check "resource set of the same payload: the same file" 0 $?

# A payload file has no room for its code page: it is given again where it is read or put into an installer.
run payload -o cyrillic-payload.bin --codepage 1251 --as readme.txt=Жук.txt readme.txt Setup.exe
check "payload --codepage 1251: says the file does not record it" \
  "0 sfxpack: warning: the names are in Windows-1251, which this file does not record: give --codepage 1251 to resource set, list, verify, extract and dump of it" \
  "$code $err"
codepage_cases=(  # command | exit code and what stdout holds, or stderr
  "list --json --codepage 1251 cyrillic-payload.bin|0 \"extractedName\": \"Жук.txt\""
  "list --json cyrillic-payload.bin|0 \"extractedName\": \"Æóê.txt\""
  "dump --codepage 1251 cyrillic-payload.bin|0 ExtractedFileName = 'Жук.txt'"
  "dump cyrillic.exe|0 ExtractedFileName = 'Жук.txt'"
  "list --codepage 1250 cyrillic.exe|1 sfxpack: cyrillic.exe: its names are in Windows-1251 (its NAMECODEPAGE record says so), not in Windows-1250 as --codepage says"
  "list --codepage 1251 cyrillic.exe|0 Жук.txt"
  "verify --codepage 437 cyrillic-payload.bin|1 sfxpack: --codepage 437: names can be packed in code page 874, 1250 to 1258, 932, 936, 949, 950 or 65001 (UTF-8) (Windows-1252 by default)"
  "resource set a.exe TFORM1 cyrillic-payload.bin -o x.exe --codepage 1251|1 sfxpack: --codepage goes with TFRMFILES: it is the code page of its names"
)
for case in "${codepage_cases[@]}"; do
  IFS='|' read -r line want <<<"$case"
  read -r -a args <<<"$line"
  run "${args[@]}"
  [[ "$code $out$err" == *"${want#* }"* && $code == "${want%% *}" ]]
  check "$line: $want" 0 $?
done
run extract --codepage 1251 cyrillic-payload.bin -d from-payload
cmp -s readme.txt from-payload/Жук.txt
check "extract --codepage 1251 of a payload file: the name in its characters" 0 $?
run resource set relabelled.exe TFRMFILES cyrillic-payload.bin --codepage 1251 -o recorded.exe
"$sfxpack" resource get recorded.exe NAMECODEPAGE recorded.bin
check "resource set --codepage 1251: the record written" "0  01 00 e3 04" "$code $(od -An -tx1 recorded.bin)"
run list --json recorded.exe
[[ $out == *'"extractedName": "Жук.txt"'* && $out == *'"codePage": 1251'* ]]
check "resource set --codepage 1251: its names read as Windows-1251" 0 $?
run resource set recorded.exe TFRMFILES latin.bin --codepage 1252 -o latin-again.exe
"$sfxpack" resource get latin-again.exe NAMECODEPAGE gone.bin 2>/dev/null
check "resource set --codepage 1252: the record removed, without a note" "0  1" "$code $err $?"

# dump writes strings as UTF-8 in the installer's code page; form writes them back in the one it is given.
"$sfxpack" dump --bytes cyrillic.exe >cyrillic.txt
run form --codepage 1251 cyrillic.txt -o cyrillic-again.bin
cmp -s cyrillic.bin cyrillic-again.bin
check "dump then form --codepage 1251 gives the payload back" "0 0" "$code $?"
run form cyrillic.txt -o nothing.bin
[[ $code == 1 && $err == "sfxpack: cyrillic.txt: Line "*": 'Жук.txt' has a character that code page 1252 cannot hold (#nnn gives the byte nnn as it is)" && ! -e nothing.bin ]]
check "form of a name Windows-1252 lacks: refused, nothing written" 0 $?
sed -e "s/ExtractedFileName = 'Жук.txt'/ExtractedFileName = #198#243'\xea.txt'/" cyrillic.txt >latin1.txt
run form latin1.txt -o nothing.bin
check "form of text that is not UTF-8: refused" \
  "1 sfxpack: latin1.txt: Line 16: a string that is not UTF-8 text (#nnn gives the byte nnn as it is)" "$code $err"
sed -e "s/ExtractedFileName = 'Жук.txt'/ExtractedFileName = #198#243#234'.txt'/" cyrillic.txt >escaped.txt
run form --codepage 1251 escaped.txt -o escaped.bin
cmp -s cyrillic.bin escaped.bin
check "form: #nnn is the byte itself, in any code page" "0 0" "$code $?"

# ---------------------------------------------------------------- verify and extract predict the installer
# Payloads the tool no longer packs, made from the text form of a good one.
"$sfxpack" dump --bytes a.exe >good.txt
variant() {  # NAME SED-SCRIPT: NAME.bin from good.txt
  sed -e "$2" good.txt >"$1.txt" && "$sfxpack" form "$1.txt" -o "$1.bin"
}
variant form1 's/^object FrmFiles: TFrmFiles/object Form1: TFrmFiles\n  Bogus = 1/'
variant clash "s/ExtractedFileName = 'ReadMe.txt'/ExtractedFileName = 'setup.EXE'/"
variant unnamed "/FileName = 'readme.txt'/d; /ExtractedFileName = 'ReadMe.txt'/d"
predictions=(  # payload | what verify and extract say
  "form1|sfxpack: Error reading Form1_1.Bogus: Property does not exist"
  "unnamed|sfxpack: Error reading FileSource1.FileData: Cannot open file <temporary folder>\\"
  "clash|sfxpack: FileSource1 and FileSource2 are both extracted as \"Setup.exe\" where case does not count: the installer keeps only the later"
)
n=0
for name in NUL 'con.txt' 'trail ' 'trail.' 'q?.txt' 'CONIN$' "$long"; do
  variant "bad$((++n))" "s/ExtractedFileName = 'ReadMe.txt'/ExtractedFileName = '$name'/"
  predictions+=("bad$n|sfxpack: Error reading FileSource1.FileData: The file name \"$name\" is not a plain file name in the temporary folder")
done
for prediction in "${predictions[@]}"; do
  run verify "${prediction%%|*}.bin"
  check "verify ${prediction%%|*}: the installer's error" "1 ${prediction#*|}" "$code $err"
done
run verify c.exe
check "verify without Setup.exe: the installer's error" \
  '1 sfxpack: Could not find the setup the application. Reason: File "<temporary folder>\Setup.exe" not present. Please remove all files inside your temp folder and try again.' "$code $err"
mkdir form1 clash
run extract form1.bin -d form1
check "extract with Form1 present: the installer's error" "1 sfxpack: Error reading Form1_1.Bogus: Property does not exist" "$code $err"
run extract clash.bin -d clash
check "extract: a later name equal ignoring case replaces the earlier file" \
  "0 Setup.exe zeros.dat" "$code $(cd clash && echo *)"
cmp -s Setup.exe clash/Setup.exe
check "extract: the later file's bytes" 0 $?
mkdir links
printf 'keep' >victim
ln -s "$work/victim" links/README.TXT
ln -s "$work/nowhere" links/setup.exe
run extract a.exe -d links
check "extract over symbolic links: removed, never followed" "0 keep" "$code $(cat victim)"
[[ ! -e nowhere && -f links/ReadMe.txt && ! -L links/ReadMe.txt && -f links/Setup.exe && ! -L links/Setup.exe ]]
check "extract over symbolic links: plain files in their place" 0 $?
mkdir -p blocked/readme.TXT
run extract a.exe -d blocked
check "extract onto a folder of the name: the installer's open fails" \
  '1 sfxpack: Error reading FileSource1.FileData: Cannot open file blocked\ReadMe.txt' "$code $err"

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
  names=$(wrestool -l a.exe 2>/dev/null | grep -c -E "name=('|)(TFORM1|TFRMFILES|MAINICON)('| )")
  check "wrestool lists TFORM1, TFRMFILES and the icon" 3 "$names"
  wrestool -x --raw -t 10 -n TFRMFILESCRC a.exe >record.bin 2>/dev/null
  check "wrestool extracts the checksum record: signature, version 1, 3 files" "SFXC 1 3" \
    "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(d[:4].decode(), struct.unpack("<H",d[4:6])[0], struct.unpack("<I",d[24:28])[0])' record.bin)"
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
run verify payload.bin
check "verify of a bare payload: what it could check" "OK: 3 files, 40,192 bytes, all of them extract
note: no checksum record; only that the data decodes could be checked, not that it is intact" "$out"
# A name is kept behind one length byte: 255 bytes fit, 256 are refused
# (in every place a name goes) rather than cut; a long string is no name.
long255=$(printf 'N%.0s' $(seq 255)) long256=${long255}N
for text in "object $long256: TForm1" "object A: $long256" "object A: TForm1|  $long256 = 1" \
  "object A: TForm1|  P = $long256" "object A: TForm1|  P = [a, $long256]"; do
  printf '%s|end|' "$text" | tr '|' '\n' >name.txt
  what="form refuses a 256-byte name in '${text//$long256/<256>}'"
  run form name.txt -o name.bin
  check "$what: exit code" 1 "$code"
  [[ $err == "sfxpack: name.txt: Line "?": a name of 256 bytes; at most 255 fit" ]]
  check "$what: one line" 0 $?
done
printf "object A: TForm1\n  %s = 1\n  S = '%s'\nend\n" "$long255" "$long256" >name.txt
run form name.txt -o name.bin
check "form takes a 255-byte name and a 256-byte string" 0 "$code"
[[ $("$sfxpack" dump name.bin) == *"$long255 = 1"*"$long256"* ]]
check "the 255-byte name and the string read back whole" 0 $?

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
# The checksum record belongs to one payload: setting another writes it
# afresh, and one that does not extract goes without (the stub then shows
# that payload's own failure, never "damaged").
"$sfxpack" pack -o one.exe --stub "$stub" readme.txt 2>/dev/null
"$sfxpack" resource set one.exe TFRMFILES payload.bin -o set.exe
run verify set.exe
check "resource set: the record is written for the new payload" \
  "OK: 3 files, 40,192 bytes, all of them extract and match their checksums
not signed" "$out"
"$sfxpack" resource get set.exe TFRMFILESCRC set.record
"$sfxpack" resource get a.exe TFRMFILESCRC a.record
cmp -s set.record a.record
check "resource set: the same record as pack writes for that payload" 0 $?
python3 - a.exe form1.orig formflip.exe <<'PY'
import sys
exe, form = bytearray(open(sys.argv[1], "rb").read()), open(sys.argv[2], "rb").read()
exe[exe.index(form) + form.index(b"Moranvista")] ^= 0x20
open(sys.argv[3], "wb").write(exe)
PY
run verify formflip.exe
check "verify checks the status window too" \
  "1 sfxpack: formflip.exe is damaged: the status window (TFORM1) does not match its checksum record" "$code $err"
# A damaged record fails the commands that need it, naming the file, and
# none of those that do not.
printf 'not a record' >bad.record
"$sfxpack" resource set a.exe TFRMFILESCRC bad.record -o badrecord.exe
for cmd in "verify" "extract -d badrecord-x"; do
  run $cmd badrecord.exe
  check "$cmd with a damaged checksum record" "1 sfxpack: badrecord.exe: The checksum record is damaged" "$code $err"
done
for cmd in "list" "list --json" "dump" "texts" "resource list"; do
  run $cmd badrecord.exe
  check "$cmd with a damaged checksum record: reads on" "0 " "$code $err"
done
"$sfxpack" resource set one.exe TFRMFILES cut2.bin -o unset.exe
check "resource set of a payload that does not extract: no record" 0 \
  "$("$sfxpack" resource list unset.exe | grep -c TFRMFILESCRC)"
run verify unset.exe
check "resource set of a payload that does not extract: its own error" \
  "sfxpack: Error reading FileSource3.FileData: Stream read error" "$err"
run verify cut2.bin
check "cut inside a value: the installer's own message" "sfxpack: Error reading FileSource3.FileData: Stream read error" "$err"
run expand garbage.bin x.out
check "expand of a foreign file" "sfxpack: garbage.bin: Wrong file type" "$err"

# The output cannot take the whole installer (here a limit on the size of
# files, which makes a write fail midway through the payload): the error of
# the write is reported, the installer it would have replaced is untouched,
# and no part of the new one is left.
head -c 3000000 /dev/urandom >large-noise.bin
for jobs in 1 4; do
  cp a.exe full.exe
  err=$(ulimit -f 1024; trap '' XFSZ; "$sfxpack" pack -o full.exe --stub "$stub" -j "$jobs" Setup.exe large-noise.bin 2>&1 >/dev/null)
  code=$?
  check "a write that fails ($jobs threads): exit code" 1 "$code"
  check "a write that fails ($jobs threads): says why" "sfxpack: cannot write full.exe: File too large" "$err"
  cmp -s a.exe full.exe && [[ ! -e full.exe.sfxpack-part ]]
  check "a write that fails ($jobs threads): the old installer stays, nothing else is left" 0 $?
done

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
      # A raw file is read otherwise than a compressed one; still the first counts.
      err=$("${nobody[@]}" "$sfxpack" pack -o out.exe --stub "$stub" -j "$jobs" --raw f30.bin "${list[@]}" 2>&1 >/dev/null | tail -1)
      check "unreadable files, one raw ($order, $jobs threads): the first is reported" "$expected" "$err"
    done
  done
  [[ ! -e out.exe && ! -e out.exe.sfxpack-part ]]
  check "unreadable files: nothing left behind" 0 $?
  cd "$work"
fi

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
