#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Only missing packages are installed; sudo is used only when not already root.
#
#   scripts/install-deps.sh           what `make run` and `make test` need
#   scripts/install-deps.sh --fuzz    also clang and its libFuzzer runtime, for `make fuzz`
#   scripts/install-deps.sh --bench   also the tools the benchmarks compare against
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev libftdi1-dev libsoxr-dev
  # Loudness of the messages (EBU R128), and speaking a text into a recording.
  libebur128-dev libespeak-ng-dev
  # The JSON documents of inspect --json and --log, and the SHA-256 of images in them.
  nlohmann-json3-dev nettle-dev
  xvfb xauth dbus-daemon fonts-dejavu-core
  # CI checks every C++ file against .clang-format.
  clang-format
  # The Debian packages: dpkg-shlibdeps computes their dependencies, lintian checks them; the
  # manual pages are rendered with man and groff, the completion is loaded by bash-completion.
  dpkg-dev lintian man-db groff-base bash-completion
)
for option in "$@"; do
  case $option in
    # Only the fuzz targets need clang; every other build uses g++.
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # Benchmarks compare against the sox command-line tool, and loudness against ffmpeg's meter.
    --bench) packages+=(sox hyperfine time ffmpeg) ;;
    *)
      echo "usage: scripts/install-deps.sh [--fuzz] [--bench]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
