# Runs inside the build environment: build the release configuration and start the application.
# The build shows its progress (one status line with the steps done, the total and the steps still
# to do), so a first build on a fresh clone is never a silent wait. The program carries its assets
# compiled in; LUMO_GRESOURCE, when set, names a bundle whose assets come first.
set -euo pipefail
echo "Building Tickora (release configuration) before starting it..." >&2
NINJA_STATUS='[%f/%t steps, %u to do] ' bash scripts/inside/build.sh release tickora >&2
exec bash scripts/inside/start.sh build/release/src/tickora "$@"
