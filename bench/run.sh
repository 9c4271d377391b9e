#!/usr/bin/env bash
# Speed and memory of `halvon-siren build-image` on a full 4 MiB image, against the sox
# command-line tool resampling the same seven recordings; then the modelled flash programming
# and the modelled flash flows (Program, Siren Reader, Siren Writer), the modelled write of only
# what must change of an image, and the messages' loudness against ffmpeg's meter with what
# matching it costs (bench/sound.sh). See bench/README.md.
#
# Usage: bash bench/run.sh BUILD_FOLDER    (the folder of the bench preset, e.g. build-bench)
# Settings from the environment: BENCH_WARMUP (default 2), BENCH_MIN_RUNS (default 10).
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash bench/run.sh BUILD_FOLDER" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cli="$build/halvon-siren"
make_wavs="$build/bench/bench-speech-wavs"
warmup=${BENCH_WARMUP:-2}
min_runs=${BENCH_MIN_RUNS:-10}

# Goals: build-image within 40 % of the time sox takes, and a peak resident set below 64 MiB.
max_ratio=0.4
max_peak_mib=64

fail() {
  echo "bench: $*" >&2
  exit 1
}

# --- Tools -------------------------------------------------------------------------------------
need_package() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 ||
    fail "'$1' not found: install the Debian package '$2' (scripts/install-deps.sh --bench)"
}
need_package hyperfine hyperfine
need_package sox sox
# The shell keyword `time` cannot report memory; the peak comes from GNU time's %M.
gnu_time=/usr/bin/time
if [[ ! -x $gnu_time ]] || ! "$gnu_time" --version 2>&1 | grep -q GNU; then
  fail "GNU time ($gnu_time) not found: install the Debian package 'time' (scripts/install-deps.sh --bench)"
fi
[[ -x $cli ]] || fail "$cli not found: build it first (cmake --preset bench && cmake --build --preset bench)"
[[ -x $make_wavs ]] || fail "$make_wavs not found: build it first (cmake --preset bench && cmake --build --preset bench)"

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/halvon-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- Inputs: seven broadcast WAV files and the configuration naming them -----------------------
"$make_wavs" "$work" >"$work/inputs.tsv"
mapfile -t inputs < <(cut -f1 "$work/inputs.tsv")
[[ ${#inputs[@]} -eq 7 ]] || fail "expected 7 input files, got ${#inputs[@]}"
audio_seconds=$(awk -F'\t' '{ s += $2 } END { printf "%.1f", s }' "$work/inputs.tsv")

# 32 lines, each ending in CR LF: for slot s, path, tone (None) and beacon (None); then the
# firmware HEX path (none), firmware mode, verify and DIP switch (all off), and seven volumes
# (the first list entry, "10"). Absolute paths, so the configuration's own folder does not matter.
config="$work/bench.hfg"
{
  for path in "${inputs[@]}"; do printf '%s\r\n0\r\n0\r\n' "$path"; done
  printf '\r\n0\r\n0\r\n0\r\n'
  for _ in 1 2 3 4 5 6 7; do printf '0\r\n'; done
} >"$config"

image="$work/bench.hmg"
mkdir -p "$work/sox"
build_args=("$cli" build-image "$config" -o "$image" --work-dir "$work/temporary")
printf -v build_cmd '%q ' "${build_args[@]}"
sox_cmd="for f in"
for path in "${inputs[@]}"; do sox_cmd+=" $(printf '%q' "$path")"; done
printf -v sox_out '%q' "$work/sox"
sox_cmd+="; do sox \"\$f\" -c 1 -r 22010 -b 16 $sox_out/\"\${f##*/}\" || exit 1; done"

# --- The image must be built before anything is timed -------------------------------------------
if ! "${build_args[@]}" >"$work/build.log" 2>&1 || [[ ! -s $image ]]; then
  cat "$work/build.log" >&2
  fail "build-image did not build the image"
fi
image_bytes=$(wc -c <"$image")

# --- Time: both commands in one hyperfine run; medians from its JSON export ---------------------
hyperfine --style basic --warmup "$warmup" --min-runs "$min_runs" \
  --export-json "$work/times.json" \
  --command-name "halvon-siren build-image" "$build_cmd" \
  --command-name "sox resampling (7 files)" "$sox_cmd"

# hyperfine writes one "median" per command, in the order the commands were given.
mapfile -t medians < <(grep -o '"median": *[0-9.eE+-]*' "$work/times.json" | sed 's/.*: *//')
[[ ${#medians[@]} -eq 2 ]] || fail "could not read the medians from hyperfine's JSON export"
[[ -s $image ]] || fail "build-image did not build the image"

# --- Memory: peak resident set of one build-image run ----------------------------------------
rm -f "$image"
if ! "$gnu_time" -f %M -o "$work/peak.kib" "${build_args[@]}" >"$work/build.log" 2>&1 ||
  [[ ! -s $image ]]; then
  cat "$work/build.log" >&2
  fail "build-image did not build the image"
fi
peak_kib=$(tail -n 1 "$work/peak.kib")

# --- Report ------------------------------------------------------------------------------------
awk -v build="${medians[0]}" -v sox="${medians[1]}" -v kib="$peak_kib" \
  -v max_ratio="$max_ratio" -v max_mib="$max_peak_mib" \
  -v seconds="$audio_seconds" -v bytes="$image_bytes" 'BEGIN {
  ratio = build / sox
  mib = kib / 1024
  printf "\nHalvon siren build-image benchmark\n"
  printf "  input: 7 messages, %s s of 44100 Hz 16-bit stereo broadcast WAV\n", seconds
  printf "  image: %d bytes of 4194304 (signature 0x15)\n", bytes
  printf "  build-image median:      %8.1f ms\n", build * 1000
  printf "  sox resampling median:   %8.1f ms\n", sox * 1000
  printf "  ratio build-image / sox: %8.3f  (goal <= %s: %s)\n", ratio, max_ratio,
         ratio <= max_ratio ? "met" : "NOT met"
  printf "  build-image peak memory: %8.1f MiB (goal < %s MiB: %s)\n", mib, max_mib,
         mib < max_mib ? "met" : "NOT met"
}'
echo "  reproduce: make bench   (or, with the bench preset built: bash bench/run.sh $1)"
echo "  benchmark took $((SECONDS - started)) s"

# --- Flash programming model: a full M25P16 image through the FT2232C backend -----------------
# Runs on a virtual clock (see bench/README.md); it fails only when the modelled image did not
# arrive intact.
flash_model="$build/bench/bench-flash-model"
[[ -x $flash_model ]] || fail "$flash_model not found: build it first (cmake --preset bench && cmake --build --preset bench)"
# At the best round trip full-speed USB gives and at one that real hosts often take; with the
# M25P16's typical page program time, slower chips (the 2004 datasheet's typical 1.4 ms) and
# times spread from page to page.
for round_trip_ms in 1 3; do
  for page_ms in 0.64 0.8 1.4 0.64-0.8; do
    echo
    "$flash_model" --round-trip-ms "$round_trip_ms" --page-ms "$page_ms" ||
      fail "the flash programming model did not program and verify the image"
  done
done

# --- Whole flash flows: Program, Siren Reader and Siren Writer on the modelled cable ------------
# Modelled time per phase against the floor, and the CPU time the flows spend (see
# bench/README.md); it fails only when a flow did not complete with the expected flash.
flow_model="$build/bench/bench-flow-model"
[[ -x $flow_model ]] || fail "$flow_model not found: build it first (cmake --preset bench && cmake --build --preset bench)"
echo
"$flow_model" || fail "a modelled flash flow did not complete with the expected flash"

# --- Only what must change: Program writing an image onto a chip that holds something already --
# The write of only what must change against the floor of writing the same image whole, for four
# things the chip may hold (see bench/README.md); it fails only when a write did not leave the
# chip holding the image, as the full write leaves it.
for round_trip_ms in 1 3; do
  for scenario in blank same one-message new-length; do
    echo
    "$flash_model" --only-changes --scenario "$scenario" --round-trip-ms "$round_trip_ms" ||
      fail "the only-changes model did not leave the chip as the full write does ($scenario)"
  done
done

# --- Sound: loudness against an independent meter, and what measuring and matching cost -------
bash "$(dirname "${BASH_SOURCE[0]}")/sound.sh" "$build" "$config" "$work"
