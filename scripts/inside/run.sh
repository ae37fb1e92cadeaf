# Runs inside the build environment: build the release configuration and start the application.
set -euo pipefail
bash scripts/inside/build.sh release tickora >/dev/null
exec build/release/src/tickora "$@"
