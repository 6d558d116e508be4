# The command-line tests' one assertion, sourced by each script: counts what
# passed and failed, and shows a failure with both texts quoted.
passed=0 failed=0
check() {  # WHAT EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL - %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}
