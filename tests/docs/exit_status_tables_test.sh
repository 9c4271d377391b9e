#!/bin/bash
# The exit-status table is written for four readers: the tool's --help, README, the window's
# help page and the manual page. A script author may read any one of them, so the first three
# say the same: the same statuses, in the same order, with the same words; the manual page,
# in its fuller words, lists the same statuses in the same order.
#
#   exit_status_tables_test.sh TOOL README HELPPAGE MANPAGE
set -euo pipefail

source "$(dirname -- "${BASH_SOURCE[0]}")/../support/checks.sh"

tool=$1 readme=$2 helppage=$3 manpage=$4

# Each table as lines "STATUS<TAB>TEXT", blanks collapsed.
squeeze() { sed -e 's/  */ /g' -e 's/ *\t */\t/' -e 's/^ //' -e 's/ $//'; }

# --help: "  0    text" and its continuation lines, indented to the text.
from_help() {
  "$tool" --help | sed -n '/^Exit status:$/,$p' | tail -n +2 |
    awk '/^  [0-9]+ / { if (row) print row; sub(/^  /, ""); sub(/ +/, "\t"); row = $0; next }
         /^       / { sub(/^ +/, ""); row = row " " $0 }
         END { if (row) print row }' | squeeze
}

# README: the rows of the table headed "| Status | Meaning |", backquotes dropped.
from_readme() {
  sed -n '/^| Status | Meaning |$/,/^$/p' "$readme" | tail -n +3 | sed '/^$/d' |
    sed -e 's/^| *//' -e 's/ *|$//' -e 's/ *| */\t/' -e 's/`//g' | squeeze
}

# The help page: the rows of <table id="exit-status">, tags dropped, entities read.
from_help_page() {
  sed -n '/<table id="exit-status">/,/<\/table>/p' "$helppage" | tr '\n' ' ' |
    sed -e 's/<\/tr>/\n/g' | grep '<td>' |
    sed -e 's/<\/td> *<td>/\t/' -e 's/<[^>]*>//g' -e 's/&amp;/\&/g' -e 's/&lt;/</g' \
      -e 's/&gt;/>/g' -e 's/&nbsp;/ /g' -e "s/&#39;/'/g" | squeeze
}

help=$(from_help)
[[ $(wc -l <<<"$help") -ge 5 ]] || fail "found no exit-status table in $tool --help"
for source in readme help_page; do
  table=$("from_$source")
  [[ -n $table ]] || fail "found no exit-status table in the ${source/_/ }"
  if [[ $table != "$help" ]]; then
    fail "the ${source/_/ }'s exit-status table differs from --help:
$(diff <(echo "$help") <(echo "$table") || true)"
  fi
done
# The manual page: the tags of its EXIT STATUS section, each the line after a ".TP".
man_statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$manpage" |
  awk 'tag && /^\.B [0-9]+$/ { print $2 } { tag = /^\.TP$/ }')
help_statuses=$(cut -f1 <<<"$help")
[[ $man_statuses == "$help_statuses" ]] ||
  fail "the manual page lists the exit statuses $(echo $man_statuses), --help $(echo $help_statuses)"
echo "--help, README and the help page list the same $(wc -l <<<"$help") exit statuses"
