# Runs inside the build environment: starts a program with the person's locale and display
# variables, which `scripts/run` carried past the build as TICKORA_PERSON_<name>.
# Usage: start.sh <program> [arguments...]
set -euo pipefail
# Set by env for the program alone: this shell keeps its own locale (a locale the root lacks makes
# bash warn about it; the program falls back on its own).
handed=()
for held in $(compgen -e | grep -E '^TICKORA_PERSON_' || true); do
  name=${held#TICKORA_PERSON_}
  case "$name" in
    LANG | LANGUAGE | LC_* | GDK_SCALE | GDK_DPI_SCALE | GTK_THEME | GSK_RENDERER | GTK_A11Y | XCURSOR_*)
      handed+=("$name=${!held}") ;;
  esac
  handed=("-u" "$held" "${handed[@]}")
done
exec env "${handed[@]}" "$@"
