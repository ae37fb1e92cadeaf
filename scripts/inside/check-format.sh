# Runs inside the build environment: clang-format over the tracked C and C++ sources, and a check that
# nothing calls std::format directly (lumo::format compiles the formatting engine once; std::format
# compiles it again in every file that calls it, seconds of build time each).
set -euo pipefail
if git grep -nE 'std::(format|format_to|vformat)\(' -- '*.cpp' '*.hpp' ':!lumo-base/src/format.cpp' >&2; then
  echo "use lumo::format (lumo/base/format.hpp) instead of std::format" >&2
  exit 1
fi
# Without git (a checkout whose repository the environment cannot see) there is nothing to check
# against: say so instead of passing.
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "check-format: git cannot read this checkout" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--fix" ]; then
  exec clang-format -i "${files[@]}"
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/format.log; then
  grep -E '^[^ ].*: (error|warning):' /tmp/format.log | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  echo "run scripts/check-format --fix to format them" >&2
  exit 1
fi
