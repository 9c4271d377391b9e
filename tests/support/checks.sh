# What the shell tests share: a failure with its reason, and a command that must succeed.
# Sourced, not run.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect WHAT COMMAND...: runs COMMAND and fails the test with WHAT when it fails.
expect() {
  local what=$1
  shift
  "$@" || fail "$what"
}
