#!/usr/bin/env bash
# sfxpack's small habits, one row each: counts in the singular where there is
# one, every summary on stdout, messages in one style and the file named,
# pipes and "-" for input, the Windows ways of asking for help, and what it
# says of the program an installer starts and of signatures.
# Usage: habits_test.sh SFXPACK STUB.exe
set -uo pipefail
# shellcheck source=tests/cli/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
cli_start "$@"

# A Windows program for x86 (windows_program, check.sh), a Linux program, a
# script, a DLL and one for ARM64, each to be carried as Setup.exe.
pe_head() {  # MACHINE(2 bytes) CHARACTERISTICS(2 bytes), as printf escapes
  printf 'MZ'; head -c 58 /dev/zero; printf "\\x40\\0\\0\\0PE\\0\\0$1"; head -c 16 /dev/zero
  printf "$2\\x0b\\x01"; head -c 66 /dev/zero; printf '\x02\0'; head -c 26 /dev/zero
}
mkdir win linux script dll arm
windows_program >win/Setup.exe
printf '\x7fELF\x02\x01\x01\0' >linux/Setup.exe
printf '#!/bin/sh\necho installing\n' >script/Setup.exe
pe_head '\x4c\x01' '\x02\x21' >dll/Setup.exe
pe_head '\x64\xaa' '\x02\x01' >arm/Setup.exe
printf 'read me\r\n' >readme.txt
"$sfxpack" pack -o one.exe --stub "$stub" win/Setup.exe >/dev/null
"$sfxpack" pack -o two.exe --stub "$stub" win/Setup.exe readme.txt >/dev/null
"$sfxpack" pack -o linux.exe --stub "$stub" linux/Setup.exe 2>/dev/null >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Habits Test Signer" \
  -addext extendedKeyUsage=codeSigning -keyout signer.key -out signer.pem 2>/dev/null
osslsigncode sign -certs signer.pem -key signer.key -n Habits -in "$stub" -out signed-stub.exe >/dev/null
osslsigncode sign -certs signer.pem -key signer.key -n Habits -in one.exe -out signed.exe >/dev/null
"$sfxpack" resource get one.exe TFORM1 form1.bin
one_size=$(stat -c %s win/Setup.exe)

# WHAT | COMMAND (run by bash, sfxpack as $S) | EXIT | STDOUT | STDERR; STDOUT
# and STDERR are patterns ([[ == ]]), "" for nothing.
S=$sfxpack
tail1() { "$@" | tail -1; }
head1() { "$@" | head -1; }
# The lines of every command's help that show the parser's tags rather than what an option takes.
parser_tags() {
  local command
  for command in "" pack payload list extract verify dump form texts compress expand "resource list" \
    "resource get" "resource set"; do
    # shellcheck disable=SC2086
    "$sfxpack" $command --help
  done | grep -cE 'INT:|UINT|Excludes:|Needs:|TEXT \.\.\.'
}
same_as_one() { "${@:2}" && cmp one.exe "$1"; }  # OUT COMMAND...: the command writes OUT, equal to one.exe
while IFS='|' read -r what command code stdout stderr; do
  [[ -z $what || $what == \#* ]] && continue
  out=$(eval "$command" 2>"$work/stderr")
  rc=$?
  err=$(cat "$work/stderr")
  check "$what: exit code" "$code" "$rc"
  # shellcheck disable=SC2053
  [[ $out == $stdout ]] || { failed=$((failed + 1)); printf 'FAIL - %s: stdout\n  expected: %q\n  actual:   %q\n' "$what" "$stdout" "$out"; continue; }
  # shellcheck disable=SC2053
  [[ $err == $stderr ]] || { failed=$((failed + 1)); printf 'FAIL - %s: stderr\n  expected: %q\n  actual:   %q\n' "$what" "$stderr" "$err"; continue; }
  passed=$((passed + 1))
done <<EOF_HABITS
# ---- one of a thing is one thing, and summaries go to stdout
pack of one file|\$S pack -o p1.exe --stub "$stub" win/Setup.exe|0|sfxpack: wrote p1.exe (* bytes): 1 file, $one_size bytes|
list of one file|tail1 \$S list one.exe|0|1 file, $one_size bytes, stored in * bytes (*%)|
verify of one file|head1 \$S verify one.exe|0|OK: 1 file, $one_size bytes, it extracts and matches its checksum|
verify of an unsigned installer|tail1 \$S verify one.exe|0|not signed|
verify of two files|head1 \$S verify two.exe|0|OK: 2 files, * bytes, all of them extract and match their checksums|
extract: its summary on stdout|\$S extract one.exe -d x1|0|sfxpack: extracted 1 file into x1|
extract of two files|\$S extract two.exe -d x2|0|sfxpack: extracted 2 files into x2|
payload of one file|\$S payload -o p1.bin win/Setup.exe|0|sfxpack: wrote p1.bin (* bytes): 1 file, $one_size bytes|
# ---- one style: lower case after "sfxpack:", one line, the file named
a missing input, before any warning|\$S pack -o m.exe --stub "$stub" Setup.bat readme.txt|1||sfxpack: cannot open Setup.bat: No such file or directory
a missing input among others|\$S pack -o m.exe --stub "$stub" win/Setup.exe gone.txt|1||sfxpack: cannot open gone.txt: No such file or directory
an argument too many|\$S list one.exe two.exe|2||sfxpack: the following argument was not expected: two.exe
an option it does not know|\$S list --frob one.exe|2||sfxpack: the following argument was not expected: --frob
# ---- the help, as Windows programs are asked for it
/?|\$S /?|0|sfxpack: builds self-extracting installers for 32-bit Windows from your files,*|
-?|\$S -?|0|sfxpack: builds self-extracting installers for 32-bit Windows from your files,*|
a command's /?|\$S list /?|0|List the files an installer carries*|
a command's -?|\$S resource set -?|0|Write a copy of EXE whose data resource NAME holds IN*|
/? after -- is a file|\$S pack -o q.exe --stub "$stub" -- /?|1||sfxpack: cannot open /?: No such file or directory
no parser tags in any help|parser_tags|1|0|
# ---- resource set takes its data from a pipe and from standard input
resource set from a pipe|same_as_one piped.exe \$S resource set one.exe TFORM1 <(cat form1.bin) -o piped.exe|0||
resource set from standard input|same_as_one stdin.exe \$S resource set one.exe TFORM1 - -o stdin.exe <form1.bin|0||
# ---- the program the installer starts
a Linux program as Setup.exe: pack warns|\$S pack -o l.exe --stub "$stub" linux/Setup.exe|0|sfxpack: wrote l.exe*|sfxpack: warning: Setup.exe (linux/Setup.exe) is a Linux program (ELF): Windows on x86 or x64 would not start it
a Linux program as Setup.exe: verify fails|\$S verify linux.exe|1||sfxpack: Setup.exe (FileSource1) is a Linux program (ELF): Windows on x86 or x64 would not start it, and the installer would say "Could not start the setup application."
a script as Setup.exe|\$S pack -o s.exe --stub "$stub" script/Setup.exe|0|*|sfxpack: warning: Setup.exe (script/Setup.exe) is a script (#!): Windows on x86 or x64 would not start it
a DLL as Setup.exe|\$S pack -o d.exe --stub "$stub" dll/Setup.exe|0|*|sfxpack: warning: Setup.exe (dll/Setup.exe) is a DLL, not a program: Windows on x86 or x64 would not start it
an ARM64 program as Setup.exe|\$S pack -o a.exe --stub "$stub" arm/Setup.exe|0|*|sfxpack: warning: Setup.exe (arm/Setup.exe) is a Windows program for ARM64: Windows on x86 or x64 would not start it
a text file extracted as Setup.exe|\$S pack -o t.exe --stub "$stub" --as readme.txt=Setup.exe readme.txt|0|*|sfxpack: warning: Setup.exe (readme.txt) is not a Windows program (no MZ header): Windows on x86 or x64 would not start it
a Linux program run from a folder|\$S pack -o lr.exe --stub "$stub" -r --run linux/Setup.exe linux|0|*|sfxpack: warning: linux?Setup.exe (linux/Setup.exe) is a Linux program (ELF): Windows on x86 or x64 would not start it
a Windows program as Setup.exe: no word|\$S pack -o w.exe --stub "$stub" win/Setup.exe|0|*|
# ---- signatures: said, and never dropped without a word
verify of a signed installer|tail1 \$S verify signed.exe|0|signed: a signature is there (whether it is trusted, osslsigncode verify tells)|
pack on a signed stub|\$S pack -o ss.exe --stub signed-stub.exe win/Setup.exe|0|*|sfxpack: warning: signed-stub.exe is signed; the installer built on it is not (its signature would not match the new program): sign ss.exe once it is packed
resource set of a signed installer|\$S resource set signed.exe TFORM1 form1.bin -o rs.exe|0||sfxpack: warning: signed.exe is signed; the copy is not (its signature would not match the changed program): sign rs.exe again
the copy of a signed installer is not|tail1 \$S verify rs.exe|0|not signed|
EOF_HABITS

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
