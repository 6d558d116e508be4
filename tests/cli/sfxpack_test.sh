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
check "pack without -o: message" "--output is required" "${err%%$'\n'*}"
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
"$sfxpack" pack -o one.exe --stub "$stub" -j 1 Setup.exe noise.bin lines.txt zeros.dat 2>/dev/null
"$sfxpack" pack -o many.exe --stub "$stub" -j 8 Setup.exe noise.bin lines.txt zeros.dat 2>/dev/null
cmp -s one.exe many.exe
check "packing on 8 threads gives the bytes of packing on one" 0 $?
"$sfxpack" pack -o - --stub "$stub" -j 8 Setup.exe noise.bin lines.txt zeros.dat 2>/dev/null >piped.exe
cmp -s one.exe piped.exe
check "packing to standard output gives the same bytes as into a file" 0 $?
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
  {"name": "FileSource1", "fileName": "readme.txt", "extractedName": "ReadMe.txt", "compressed": true, "storedSize": 23, "size": 8, "crc32": "2fe896f2"},
  {"name": "FileSource2", "fileName": "Setup.exe", "extractedName": "Setup.exe", "compressed": true, "storedSize": 38, "size": 23, "crc32": "5fe7925b"},
  {"name": "FileSource3", "fileName": "zeros.dat", "extractedName": "zeros.dat", "compressed": false, "storedSize": 40004, "size": 40000, "crc32": "43859d15"}
], "count": 3, "storedSize": 40065, "size": 40031}' "$out"
run verify a.exe
check "verify: exit code" 0 "$code"
check "verify" "OK: 3 files, 40,031 bytes, all of them extract and match their checksums" "$out"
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
check "verify of a bare payload: what it could check" "OK: 3 files, 40,031 bytes, all of them extract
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
  "OK: 3 files, 40,031 bytes, all of them extract and match their checksums" "$out"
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

# Files that cannot be read: the first of them in the order given is the one
# reported, on many threads as on one (where the file source's own open
# says so). Unreadable files need a user other than root; as root the test
# runs as nobody.
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  mkdir -m 777 "$work/locked" && cd "$work/locked"
  for i in $(seq 1 40); do head -c $((i * 3000)) /dev/urandom >"f$i.bin"; done
  chmod 000 f7.bin f30.bin
  nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  for order in "sort" "sort -r"; do
    mapfile -t list < <(printf 'f%d.bin\n' $(seq 1 40) | $order)
    first=$(printf '%s\n' "${list[@]}" | grep -m1 -x -e f7.bin -e f30.bin)
    for jobs in 1 16; do
      expected="sfxpack: cannot open $first: Permission denied"
      [[ $jobs == 1 ]] && expected="sfxpack: Cannot open file $first"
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
