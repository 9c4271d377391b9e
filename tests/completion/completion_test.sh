#!/bin/bash
# The bash completion of halvon-siren, driven as bash drives it: COMP_WORDS split where readline
# splits a line (at blanks, ':' and '='), the completion function called, COMPREPLY compared.
# The built tool stands in for the installed one, so the commands and options it offers are
# those the tool's own --help prints.
#
# Usage: completion_test.sh TOOL COMPLETION_SCRIPT
set -uo pipefail

tool=$(realpath -e -- "${1:?usage: completion_test.sh TOOL COMPLETION_SCRIPT}")
script=$(realpath -e -- "${2:?usage: completion_test.sh TOOL COMPLETION_SCRIPT}")
bash_completion=/usr/share/bash-completion/bash_completion
[[ -f $bash_completion ]] || {
  echo "FAIL: $bash_completion is missing: install bash-completion (scripts/install-deps.sh)" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
mkdir -p -- "$tmp/bin" "$tmp/files/sub"
ln -s -- "$tool" "$tmp/bin/halvon-siren"
touch -- "$tmp/files/alarm.hfg" "$tmp/files/alarm.hmg" "$tmp/files/firmware.hex" \
  "$tmp/files/notes.txt" "$tmp/files/siren.bin" "$tmp/files/alarm.wav"
export PATH="$tmp/bin:$PATH"
cd -- "$tmp/files"

# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$script"

failures=0
# complete "EXPECTED REPLIES" WORD... : the replies for the last word, sorted, blank-separated.
complete() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  # The line as typed: a ':' or '=' and the word after it follow the word before without a blank.
  local word glue=1
  COMP_LINE=""
  for word in "${COMP_WORDS[@]}"; do
    if ((glue)) || [[ $word == [:=] ]]; then COMP_LINE+=$word; else COMP_LINE+=" $word"; fi
    glue=0
    [[ $word == [:=] ]] && glue=1
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _halvon_siren halvon-siren "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local actual
  actual=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')
  actual=${actual% }
  if [[ $actual != "$expected" ]]; then
    echo "FAIL: completing '$COMP_LINE': expected '$expected', got '$actual'" >&2
    failures=$((failures + 1))
  fi
}

# The commands, as the tool lists them, and help.
commands=$(halvon-siren --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[[ $commands == *program* && $commands == *build-image* ]] || {
  echo "FAIL: the tool's --help lists no commands" >&2
  exit 1
}
complete "$(printf '%s\nhelp\n' "$commands" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" halvon-siren ""
complete "update-firmware" halvon-siren up
complete "--help --version" halvon-siren --

# Each command's long options, exactly those its --help lists.
for command in $commands; do
  options=$(halvon-siren "$command" --help | sed -n 's/^  \(-[A-Za-z], \)\{0,1\}\(--[a-z][a-z0-9-]*\).*/\2/p' |
    LC_ALL=C sort | tr '\n' ' ')
  [[ $options == *--help* ]] || {
    echo "FAIL: no options found in halvon-siren $command --help" >&2
    failures=$((failures + 1))
  }
  complete "${options% }" halvon-siren "$command" --
done
complete "--no-verify" halvon-siren write --no
# Only the commands that write a siren offer the choice of a whole or a changes-only write.
complete "--only-changes" halvon-siren program alarm.hfg --on
complete "--full" halvon-siren update-firmware firmware.hex --fu
complete "" halvon-siren verify alarm.hmg --on

# Files by the kind each argument takes; folders always, to walk into.
complete "alarm.hmg sub" halvon-siren write ""
complete "alarm.hmg sub" halvon-siren verify ""
complete "alarm.hfg sub" halvon-siren program --verify ""
complete "firmware.hex sub" halvon-siren update-firmware ""
complete "alarm.hfg sub" halvon-siren update-firmware firmware.hex --config ""
complete "alarm.hmg sub" halvon-siren build-image alarm.hfg -o ""
complete "sub" halvon-siren inspect alarm.hmg --extract ""
complete "0x11 0x12 0x13 0x14 0x15" halvon-siren build-image alarm.hfg --signature ""
complete "" halvon-siren cables ""
complete "alarm.wav sub" halvon-siren speak Fire. -o ""
complete "" halvon-siren speak ""
complete "" halvon-siren speak Fire. --speed ""

# Voices: the languages speak --voices lists.
voices=$(halvon-siren speak --voices | cut -d ' ' -f 1 | grep '^en-u' | LC_ALL=C sort | tr '\n' ' ')
[[ $voices == *en-us* ]] || {
  echo "FAIL: halvon-siren speak --voices lists no en-us" >&2
  failures=$((failures + 1))
}
complete "${voices% }" halvon-siren speak Fire. --voice en-u
complete "${voices% }" halvon-siren speak Fire. --voice = en-u

# Cables: the choices, the part after a ':' as readline inserts it, and a simulated siren's file.
complete "ftdi ftdi:all ftdi:location= ftdi:serial= sim:" halvon-siren program alarm.hfg --cable ""
complete "ftdi ftdi:location= ftdi:serial= sim:" halvon-siren identify --cable = ""
complete "ftdi ftdi:all ftdi:location= ftdi:serial= sim:" halvon-siren write alarm.hmg --cable = ""
complete "all location= serial=" halvon-siren write alarm.hmg --cable ftdi :
complete "siren.bin" halvon-siren read out.hmg --cable sim : si

if ((failures)); then
  echo "$failures completions were wrong" >&2
  exit 1
fi
echo "commands, options, files and cables complete as the tool's help says"
