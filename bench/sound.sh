#!/usr/bin/env bash
# The messages' loudness against an independent EBU R128 meter (ffmpeg's ebur128 filter), and
# what measuring and matching it cost build-image, on the seven recordings of the build-image
# benchmark. See bench/README.md.
#
# Usage: bash bench/sound.sh BUILD_FOLDER CONFIG WORK_FOLDER
#   CONFIG names the seven recordings (bench/run.sh writes it); WORK_FOLDER is a folder of the
#   caller's for this script's files.
# Settings from the environment: BENCH_WARMUP (default 2), BENCH_MIN_RUNS (default 10).
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: bash bench/sound.sh BUILD_FOLDER CONFIG WORK_FOLDER" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
config=$2
work=$3/sound
cli="$build/halvon-siren"
warmup=${BENCH_WARMUP:-2}
min_runs=${BENCH_MIN_RUNS:-10}

# Goals: the program's loudness within 0.5 LU of the independent meter's; a matched message
# that the peak limit does not hold back within 1 LU of the target on that meter; measuring and
# matching at most 10 % more build-image time. The targets: the window's default, which lifts
# speech until most of it meets the peak limit, and the broadcasters' -23 LUFS, which lowers
# these recordings with no limit to meet.
max_disagreement=0.5
max_miss=1.0
target=-16
quiet_target=-23
max_cost=1.10

fail() {
  echo "bench: $*" >&2
  exit 1
}
command -v ffmpeg >/dev/null 2>&1 ||
  fail "'ffmpeg' not found: install the Debian package 'ffmpeg' (scripts/install-deps.sh --bench)"
mkdir -p "$work"

# The integrated loudness ffmpeg's meter gives a WAV file (its summary's "I:" line).
ffmpeg_lufs() {
  ffmpeg -nostats -hide_banner -i "$1" -af ebur128 -f null - 2>&1 |
    awk '/Integrated loudness:/ { summary = 1 } summary && $1 == "I:" { print $2; exit }'
}

# Builds the image with the given options, extracts its messages, and prints one row per
# message: number, the program's loudness, ffmpeg's, and whether the peak limit held it back.
measure() {
  local name=$1
  shift
  local image="$work/$name.hmg" folder="$work/$name"
  "$cli" build-image "$config" -o "$image" --work-dir "$work/$name.work" "$@" \
    >"$work/$name.log" 2>&1 || {
    cat "$work/$name.log" >&2
    fail "build-image $* did not build the image"
  }
  "$cli" inspect "$image" --json --extract "$folder" >"$work/$name.json" ||
    fail "inspect did not read $image"
  local number program limited
  for number in 1 2 3 4 5 6 7; do
    # The document lists the messages in screen order; pick this one's loudness.
    program=$(sed 's/},{/}\n{/g' "$work/$name.json" | grep "\"screen_number\":$number," |
      grep -o '"loudness_lufs":[^,}]*' | cut -d: -f2)
    limited=$(grep -c "Message $number reaches" "$work/$name.log" || true)
    [[ -f $folder/message$number.wav ]] || continue
    echo "$number $program $(ffmpeg_lufs "$folder/message$number.wav") $limited"
  done
}

report() {
  local title=$1 rows=$2 goal=${3:-}
  awk -v title="$title" -v goal="$goal" -v max_disagreement="$max_disagreement" \
    -v max_miss="$max_miss" '
    BEGIN { printf "\n%s\n", title; printf "  %-9s %12s %12s %8s\n", "message", "program", "ffmpeg", "differ" }
    {
      d = $2 - $3; if (d < 0) d = -d
      if (d > worst) worst = d
      printf "  %-9s %8.2f LUFS %7.1f LUFS %5.2f LU%s\n", "Message " $1, $2, $3, d,
             ($4 > 0 ? "  (held back by the peak limit)" : "")
      if (goal != "" && $4 == 0) {
        judged++
        m = $3 - goal; if (m < 0) m = -m
        if (m > miss) miss = m
      }
    }
    END {
      printf "  program against ffmpeg: at most %.2f LU apart (goal <= %s: %s)\n", worst,
             max_disagreement, worst <= max_disagreement ? "met" : "NOT met"
      if (goal != "" && judged > 0)
        printf "  the %d messages not held back, on ffmpeg: at most %.2f LU from %s LUFS (goal <= %s: %s)\n",
               judged, miss, goal, max_miss, miss <= max_miss ? "met" : "NOT met"
      else if (goal != "")
        printf "  every message is held back by the peak limit: none to judge against %s LUFS\n", goal
    }' <<<"$rows"
}

report "Loudness as recorded (build-image, inspect --json against ffmpeg's ebur128 filter)" \
  "$(measure plain)"
for goal in "$target" "$quiet_target"; do
  report "Loudness matched (build-image --match-loudness $goal)" \
    "$(measure "matched$goal" --match-loudness "$goal")" "$goal"
done

# --- What measuring and matching cost ----------------------------------------------------------
plain_cmd=$(printf '%q ' "$cli" build-image "$config" -o "$work/t-plain.hmg" --work-dir "$work/t-plain")
match_cmd=$(printf '%q ' "$cli" build-image "$config" -o "$work/t-match.hmg" --work-dir "$work/t-match" \
  --match-loudness "$target")
both_cmd=$(printf '%q ' "$cli" build-image "$config" -o "$work/t-both.hmg" --work-dir "$work/t-both" \
  --match-loudness "$target" --trim-silence)
hyperfine --style none --warmup "$warmup" --min-runs "$min_runs" --export-json "$work/times.json" \
  --command-name "build-image" "$plain_cmd" \
  --command-name "build-image --match-loudness $target" "$match_cmd" \
  --command-name "build-image --match-loudness $target --trim-silence" "$both_cmd" >/dev/null 2>&1
mapfile -t medians < <(grep -o '"median": *[0-9.eE+-]*' "$work/times.json" | sed 's/.*: *//')
[[ ${#medians[@]} -eq 3 ]] || fail "could not read the medians from hyperfine's JSON export"
awk -v plain="${medians[0]}" -v matched="${medians[1]}" -v both="${medians[2]}" -v max="$max_cost" 'BEGIN {
  printf "\nMeasuring and matching (hyperfine medians)\n"
  printf "  build-image:                                %6.1f ms\n", plain * 1000
  printf "  with --match-loudness:                      %6.1f ms = %.2f x (goal <= %.2f: %s)\n",
         matched * 1000, matched / plain, max, matched / plain <= max ? "met" : "NOT met"
  printf "  with --match-loudness and --trim-silence:   %6.1f ms = %.2f x\n", both * 1000, both / plain
}'
