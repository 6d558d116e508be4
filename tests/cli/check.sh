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
