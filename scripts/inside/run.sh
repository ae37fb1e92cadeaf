# Runs inside the build environment: build the release configuration and start the application.
# The application reads its bundled assets (the demo documents) from the resource bundle the build
# makes, unless LUMO_GRESOURCE already names one.
set -euo pipefail
bash scripts/inside/build.sh release tickora tickora_resources >/dev/null
export LUMO_GRESOURCE=${LUMO_GRESOURCE:-$PWD/build/release/src/tickora.gresource}
exec build/release/src/tickora "$@"
