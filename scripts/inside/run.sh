# Runs inside the build environment: build the release configuration and start the application.
set -euo pipefail
bash scripts/inside/build.sh release >/dev/null
app=build/release/src/tickora
if [ ! -x "$app" ]; then
  echo "Tickora cannot start yet: the application itself is not built in this version (only its framework is)." >&2
  exit 1
fi
exec "$app" "$@"
