#!/bin/bash
# Builds the installation medium from a build folder and checks it the way a service engineer
# uses it: the medium's layout, installing from it into a temporary prefix without root (the
# prefix and the medium's folder both have a blank in their names), the installed programs and
# the help page beside the programmer, reinstalling, uninstalling, and a damaged payload.
# Exits 77 (skipped) only while Halvon Autorun, which the medium starts with, is not built.
set -euo pipefail

build=$(realpath -e -- "${1:?usage: medium_test.sh BUILD_DIR}")
source_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd)

if [[ ! -x $build/halvon-autorun ]]; then
  echo "SKIP: halvon-autorun is not built in $build, and the medium starts with it."
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
export HOME=$tmp/home
mkdir -p -- "$HOME"
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME XDG_DATA_DIRS

source "$(dirname -- "${BASH_SOURCE[0]}")/../support/checks.sh"

# --- The medium --------------------------------------------------------------------------------

medium="$tmp/Halvon medium"
bash "$source_dir/scripts/make-medium" "$build" "$medium" >"$tmp/medium.log" 2>&1 ||
  fail "make-medium: $(cat "$tmp/medium.log")"

payloads=("$medium"/Programs/halvon-siren-*.tar.gz)
expect "one payload in Programs/" test ${#payloads[@]} -eq 1 -a -f "${payloads[0]}"
payload=${payloads[0]##*/}
expected_files=$(printf '%s\n' ./.autorun ./halvon-autorun ./Programs/setup "./Programs/$payload" \
  "./Programs/$payload.sha256" "./InstallHelp/Halvon Torvi USB Installation Guide.htm" |
  LC_ALL=C sort)
actual_files=$(cd "$medium" && find . -type f | LC_ALL=C sort)
[[ $actual_files == "$expected_files" ]] ||
  fail "medium layout: expected
$expected_files
found
$actual_files"
expect "halvon-autorun is executable" test -x "$medium/halvon-autorun"
expect "Programs/setup is executable" test -x "$medium/Programs/setup"
expect "Programs/setup starts itself (#!)" grep -q '^#!/' <(head -n 1 "$medium/Programs/setup")
expect "the guide's title" grep -q '<title>Halvon Torvi USB Installation Guide</title>' \
  "$medium/InstallHelp/Halvon Torvi USB Installation Guide.htm"

# --- Installing into a prefix that already holds something of its own ---------------------------

system_rule=/etc/udev/rules.d/60-halvon-cable.rules
rule_was_there=no
[[ -e $system_rule ]] && rule_was_there=yes

prefix="$tmp/tools root"
mkdir -p -- "$prefix/bin"
echo "not ours" >"$prefix/bin/other-tool"

"$medium/Programs/setup" --prefix "$prefix" </dev/null >"$tmp/setup.log" 2>&1 ||
  fail "setup --prefix: $(cat "$tmp/setup.log")"

for program in halvon-siren-programmer halvon-siren; do
  expect "bin/$program is a link" test -L "$prefix/bin/$program"
done
programmer=$(readlink -f -- "$prefix/bin/halvon-siren-programmer")
app_dir=${programmer%/*}
expect "the link leads into the prefix" test "${app_dir#"$prefix"/}" != "$app_dir"
expect "the programmer is installed" test -x "$programmer"
expect "the help page beside the programmer" test -f "$app_dir/HalvonHelp/helphtml.htm"
expect "the help page's picture" test -f "$app_dir/HalvonHelp/halvon-icon.png"
expect "halvon-siren beside the programmer" test "$(readlink -f -- "$prefix/bin/halvon-siren")" = "$app_dir/halvon-siren"
expect "the installed programs find their libraries" test -z "$(ldd "$programmer" "$app_dir/halvon-siren" | grep 'not found' || true)"
"$prefix/bin/halvon-siren" --help >"$tmp/help.txt" 2>&1 || fail "halvon-siren --help through bin: $(cat "$tmp/help.txt")"
expect "halvon-siren --help prints its usage" grep -q '^Usage: halvon-siren' "$tmp/help.txt"

desktop=$prefix/share/applications/halvon-siren-programmer.desktop
expect "the menu entry" test -f "$desktop"
expect "the menu entry's name" grep -qx 'Name=Halvon Siren Programmer' "$desktop"
expect "the menu entry starts the installed programmer, quoted" grep -qxF "Exec=\"$programmer\"" "$desktop"
expect "the menu entry checks the installed programmer" grep -qxF "TryExec=$programmer" "$desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
expect "the menu entry's icon (by path: the prefix is not searched for icons)" test -f "$icon"
for size in 16 32 48 64 128 256; do
  expect "the ${size}px icon" test -f "$prefix/share/icons/hicolor/${size}x${size}/apps/halvon-siren-programmer.png"
done

expect "the udev rule in the application folder" test -f "$app_dir/60-halvon-cable.rules"
expect "setup explains the udev step" grep -q 'sudo udevadm control --reload-rules' "$tmp/setup.log"
if [[ $rule_was_there == no ]]; then
  expect "a prefix installation leaves /etc alone" test ! -e "$system_rule"
fi

# --- Reinstalling, uninstalling ------------------------------------------------------------------

"$medium/Programs/setup" --prefix "$prefix" </dev/null >"$tmp/again.log" 2>&1 ||
  fail "setup over an installation: $(cat "$tmp/again.log")"
expect "setup replaces the earlier installation" grep -q '^Replacing the installation' "$tmp/again.log"

"$medium/Programs/setup" --uninstall --prefix "$prefix" </dev/null >"$tmp/uninstall.log" 2>&1 ||
  fail "setup --uninstall: $(cat "$tmp/uninstall.log")"
left=$(cd "$prefix" && find . | LC_ALL=C sort | tr '\n' ' ')
[[ $left == ". ./bin ./bin/other-tool " ]] || fail "uninstall left or removed the wrong things: $left"

# --- A damaged payload is refused before anything is installed -----------------------------------

cp -r -- "$medium/Programs" "$tmp/damaged"
printf 'x' >>"$tmp/damaged/$payload"
if "$tmp/damaged/setup" --prefix "$tmp/damaged-prefix" </dev/null >"$tmp/damaged.log" 2>&1; then
  fail "setup installed a damaged payload"
fi
expect "setup names the damage" grep -q 'damaged' "$tmp/damaged.log"
expect "nothing is installed from a damaged payload" test ! -e "$tmp/damaged-prefix"

echo "medium, install, help page, reinstall, uninstall and damaged payload: all passed"
