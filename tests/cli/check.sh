# What the command-line tests share, sourced by each script: the start of a
# test of sfxpack, running it, and the one assertion, which counts what passed
# and failed and shows a failure with both texts quoted.
passed=0 failed=0
check() {  # WHAT EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL - %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

# The start of a script run as SCRIPT SFXPACK STUB.exe: sets sfxpack and stub
# (absolute), and work, a folder of its own that goes at the end, and enters it.
cli_start() {  # SFXPACK STUB
  sfxpack=$(realpath "$1")
  stub=$(realpath "$2")
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
}

run() {  # runs sfxpack; sets out, err, code
  out=$("$sfxpack" "$@" 2>"$work/stderr")
  code=$?
  err=$(cat "$work/stderr")
}

# The headers of a Windows program for x86 and nothing more (184 bytes): what
# pack and verify look at in the program an installer starts.
windows_program() {
  printf 'MZ'; head -c 58 /dev/zero; printf '\x40\0\0\0PE\0\0\x4c\x01'; head -c 16 /dev/zero
  printf '\x02\x01\x0b\x01'; head -c 66 /dev/zero; printf '\x02\0'; head -c 26 /dev/zero
}
