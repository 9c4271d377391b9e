#!/bin/bash
# Makes the Debian packages from a build folder with `cpack -G DEB` and checks them as apt and
# lintian would see them: the two packages, what each holds and where (the udev rule in
# /lib/udev/rules.d, the manual pages, the copyright file, stripped programs behind working links
# in /usr/bin), their dependencies (Qt and its platform plugin for the window, no Qt for the tool)
# and lintian with no error and no hardening tag. The packages are unpacked into a temporary
# folder, never installed.
set -euo pipefail

build=$(realpath -e -- "${1:?usage: deb_test.sh BUILD_DIR}")
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

source "$(dirname -- "${BASH_SOURCE[0]}")/../support/checks.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
  fail "cpack -G DEB: $(cat "$tmp/cpack.log")"
shopt -s nullglob
debs=("$tmp"/out/*.deb)
shopt -u nullglob
names=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | LC_ALL=C sort | tr '\n' ' ')
[[ $names == "halvon-siren halvon-siren-programmer " ]] || fail "expected the packages halvon-siren and halvon-siren-programmer, found: $names"
tool_deb=$(echo "$tmp"/out/halvon-siren_*.deb)
window_deb=$(echo "$tmp"/out/halvon-siren-programmer_*.deb)

# --- Contents ----------------------------------------------------------------------------------

# "PATH" for a file or folder, "PATH -> TARGET" for a link, as dpkg-deb -c shows them.
contents() { dpkg-deb -c "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'; }
contents "$tool_deb" >"$tmp/tool.list"
contents "$window_deb" >"$tmp/window.list"
holds() { grep -qxF -- "$2" "$tmp/$1.list" || fail "$1 package lacks $2"; }
lacks() { ! grep -q -- "$2" "$tmp/$1.list" || fail "$1 package holds $2: $(grep -- "$2" "$tmp/$1.list")"; }

holds tool ./lib/udev/rules.d/60-halvon-cable.rules
holds tool ./usr/lib/halvon/halvon-siren
holds tool "./usr/bin/halvon-siren -> ../lib/halvon/halvon-siren"
holds tool ./usr/share/man/man1/halvon-siren.1.gz
holds tool ./usr/share/bash-completion/completions/halvon-siren
holds tool ./usr/share/doc/halvon-siren/copyright
holds tool ./usr/share/doc/halvon-siren/changelog.gz
lacks tool programmer
lacks tool HalvonHelp
# What only the medium's installer uses stays out of the packages.
lacks tool uninstall
lacks tool ./usr/lib/halvon/60-halvon-cable.rules

holds window ./usr/lib/halvon/halvon-siren-programmer
holds window "./usr/bin/halvon-siren-programmer -> ../lib/halvon/halvon-siren-programmer"
holds window ./usr/lib/halvon/HalvonHelp/helphtml.htm
holds window ./usr/share/applications/halvon-siren-programmer.desktop
holds window ./usr/share/icons/hicolor/256x256/apps/halvon-siren-programmer.png
holds window ./usr/share/man/man1/halvon-siren-programmer.1.gz
holds window ./usr/share/doc/halvon-siren-programmer/copyright
lacks window udev
lacks window ./usr/lib/halvon/halvon-siren$
lacks window uninstall
# No path escapes the packaging prefix but the rule's.
lacks tool '^\./\(etc\|usr/local\|home\|tmp\)'
lacks window '^\./\(etc\|usr/local\|home\|tmp\|lib\)'

# --- Dependencies ------------------------------------------------------------------------------

tool_depends=$(dpkg-deb -f "$tool_deb" Depends)
window_depends=$(dpkg-deb -f "$window_deb" Depends)
for library in libc6 libftdi1-2 libnettle8 libsoxr0 libstdc++6 libebur128-1 libespeak-ng1; do
  [[ ", $tool_depends," == *", $library "* || ", $tool_depends," == *", $library,"* ]] ||
    fail "the tool's Depends lacks $library: $tool_depends"
done
[[ ${tool_depends,,} != *qt* ]] || fail "the tool depends on Qt: $tool_depends"
for package in qt6-qpa-plugins libqt6widgets6 libqt6gui6 halvon-siren; do
  [[ ", $window_depends," == *", $package "* || ", $window_depends," == *", $package,"* ]] ||
    fail "the window's Depends lacks $package: $window_depends"
done
for deb in "$tool_deb" "$window_deb"; do
  for field in Section Priority Maintainer Description Architecture; do
    [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "${deb##*/} has no $field"
  done
done

# --- Unpacked: copyright, stripped programs, the links, the manual pages -----------------------

root=$tmp/root
dpkg-deb -x "$tool_deb" "$root"
dpkg-deb -x "$window_deb" "$root"
for package in halvon-siren halvon-siren-programmer; do
  copyright=$root/usr/share/doc/$package/copyright
  expect "$package's copyright is machine-readable" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
  expect "$package's copyright names the MIT license" grep -qx 'License: MIT' "$copyright"
done
for program in halvon-siren halvon-siren-programmer; do
  file -L "$root/usr/bin/$program" | grep -q 'ELF.*, stripped' || fail "$program is not a stripped program: $(file -L "$root/usr/bin/$program")"
done
version=$("$root/usr/bin/halvon-siren" --version) || fail "the unpacked halvon-siren does not run"
[[ $version == "halvon-siren $(dpkg-deb -f "$tool_deb" Version)"* ]] ||
  fail "the unpacked tool's version '$version' is not the package's"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man cannot read ${page##*/}"
  [[ -z $warnings ]] || fail "man warns about ${page##*/}: $warnings"
done

# --- lintian -----------------------------------------------------------------------------------

# lintian refuses nothing for running as root, but says so; that line is no finding. Its hardening
# tags are only information (I:), and an override would hide them (O:): both are shown, and any
# hardening tag fails the test, as an error does.
status=0
lintian --fail-on error --display-info --show-overrides --tag-display-limit 0 \
  "$tool_deb" "$window_deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$tmp/lintian.log" || true
((status == 0)) || fail "lintian reports errors (status $status)"
! grep -q '^[A-Z]: [^ ]*: hardening-' "$tmp/lintian.log" ||
  fail "the programs lack hardening: $(grep '^[A-Z]: [^ ]*: hardening-' "$tmp/lintian.log")"
# lintian no longer looks for the stack protector: a program built with it calls the function
# that reports a smashed stack.
for program in halvon-siren halvon-siren-programmer; do
  symbols=$(readelf --dyn-syms -W "$root/usr/lib/halvon/$program") || fail "readelf cannot read $program"
  [[ $symbols == *" __stack_chk_fail@"* ]] || fail "$program is built without the stack protector"
done
echo "two packages, their contents, dependencies and lintian: all passed"
