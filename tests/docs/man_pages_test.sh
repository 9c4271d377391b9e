#!/bin/bash
# The manual pages, checked two ways:
#
#   man_pages_test.sh render PAGE...      each page renders as lintian renders it (man --warnings)
#                                         and under all of groff's warnings, without one
#   man_pages_test.sh options TOOL PAGE   every command of `TOOL --help` has its entry in PAGE,
#                                         and every option that `TOOL --help` or a command's
#                                         --help prints is named in PAGE
#
# The options are taken from what the built tool prints, so the page cannot fall behind the
# tool's option table.
set -euo pipefail

source "$(dirname -- "${BASH_SOURCE[0]}")/../support/checks.sh"

render() {
  local page warnings
  for page in "$@"; do
    [[ -f $page ]] || fail "no page $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
      fail "man could not render $page: $warnings"
    [[ -z $warnings ]] || fail "man warns about $page:
$warnings"
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff could not render $page: $warnings"
    [[ -z $warnings ]] || fail "groff warns about $page:
$warnings"
  done
  echo "rendered without a warning: $*"
}

options() {
  local tool=$1 page=$2 text help command option missing=()
  # The page's text as a reader types it: roff's \- is a plain dash, font changes vanish.
  text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(dq/"/g' "$page")

  help=$("$tool" --help) || fail "$tool --help failed"
  mapfile -t commands < <(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help")
  ((${#commands[@]} > 0)) || fail "found no commands in $tool --help"

  local helps=("$help")
  for command in "${commands[@]}"; do
    # Each command is an entry of the COMMANDS section: a paragraph tag that starts with it.
    grep -Eq "^\.(B|BI) \"?$command( |\"|$)" <<<"$text" ||
      missing+=("the command $command")
    helps+=("$("$tool" "$command" --help)") || fail "$tool $command --help failed"
  done

  mapfile -t options < <(printf '%s\n' "${helps[@]}" | grep -oE -- '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' |
    grep -oE -- '--[a-z][a-z0-9-]*' | LC_ALL=C sort -u)
  # Short options as the help lists them: "  -o, --output".
  mapfile -t -O "${#options[@]}" options < <(printf '%s\n' "${helps[@]}" |
    sed -n 's/^  \(-[A-Za-z]\), --.*/\1/p' | LC_ALL=C sort -u)
  ((${#options[@]} > 0)) || fail "found no options in the help texts"
  for option in "${options[@]}"; do
    grep -Eq -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" <<<"$text" || missing+=("$option")
  done

  ((${#missing[@]} == 0)) || fail "${page##*/} does not document: ${missing[*]}"
  echo "${page##*/} documents ${#commands[@]} commands and ${#options[@]} options: ${options[*]}"
}

case ${1:-} in
  render)
    shift
    (($# > 0)) || fail "usage: man_pages_test.sh render PAGE..."
    render "$@"
    ;;
  options)
    (($# == 3)) || fail "usage: man_pages_test.sh options TOOL PAGE"
    options "$2" "$3"
    ;;
  *) fail "usage: man_pages_test.sh render PAGE... | options TOOL PAGE" ;;
esac
