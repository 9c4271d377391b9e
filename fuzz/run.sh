#!/bin/bash
# Runs every fuzz target (or the ones named) for SECONDS each, JOBS at a time, and prints one
# line per target with the coverage libFuzzer reached. Each target works on a copy of its seed
# corpus in build-fuzz/runs/<target>/, where its log, its grown corpus and any crash-* input
# stay for a look afterwards; the seed corpora in fuzz/corpus/ are left as they are.
#
#   make fuzz && fuzz/run.sh 600
set -euo pipefail

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build-fuzz/fuzz
jobs=${JOBS:-$(nproc)}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for seeds in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

run_one() {
  local name=$1 out=$root/build-fuzz/runs/$1
  rm -rf "$out"
  mkdir -p "$out/corpus"
  cp "$root/fuzz/corpus/$name/"* "$out/corpus/"
  # A run stops at its first finding; the exit status is libFuzzer's.
  (cd "$out" && nice "$bin/${name}_fuzz" -max_total_time="$seconds" -timeout=20 \
     -rss_limit_mb=2048 -print_final_stats=1 corpus >log 2>&1) || true
  local last
  last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$out/log" | tail -1)
  local findings
  findings=$(find "$out" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'timeout-*' \
               -o -maxdepth 1 -name 'oom-*' -o -maxdepth 1 -name 'leak-*' | wc -l)
  printf '%-14s %s  findings: %s\n' "$name" \
    "$(sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [0-9]+\/[0-9a-zA-Z]+).*exec\/s: ([0-9]+).*/\1 exec\/s: \2/' <<<"$last")" \
    "$findings"
}

export -f run_one
export root bin seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
