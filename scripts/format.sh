#!/usr/bin/env bash
# Checks that every C and C++ file of the project (src, tests, bench, tools, device) is laid
# out as .clang-format says; lists the ones that are not and fails. With --fix, formats them.
# clang-format 14 (clang-format-14): other versions lay out some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "clang-format-14 is missing (scripts/deps.sh installs it)" >&2; exit 2; }

mapfile -d '' files < <(find src tests bench tools device -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.ino' \) \
  -print0 | sort -z)

if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "These files differ from .clang-format; scripts/format.sh --fix formats them." >&2
  exit 1
fi
echo "Format: ${#files[@]} files as .clang-format says"
