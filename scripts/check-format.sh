#!/usr/bin/env bash
# Fails, naming them, when tracked C++ files differ from .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
differing=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || differing+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if [[ ${#differing[@]} -gt 0 ]]; then
  echo "These files differ from .clang-format (clang-format -i FILE formats them):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
