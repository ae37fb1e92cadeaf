#!/bin/bash
# Starts the release build of Tickora with the demo watchlist of twelve symbols and the automation
# host, drives bench/memory_journey.py for the given number of rounds (default 8), then prints the
# process's resident memory by mapping (the largest first). Needs a display, from the worktree:
#   scripts/shell xvfb-run -a dbus-run-session bench/memory_journey.sh 20
set -u
rounds=${1:-8}
scratch=$(mktemp -d)
mkdir -p "$scratch/prefs" "$scratch/config" "$scratch/data" "$scratch/cache"
app=dev.lumo.MemoryJourney$$
# "=" is written "\e" in the store.
printf 'tickora.symbols=SPY,DIA,IWM,EFA,TLT,GC\\eF,SI\\eF,CL\\eF,NG\\eF,HG\\eF,EURUSD\\eX,BTC-USD\n' \
  >"$scratch/prefs/$app.store"
export LUMO_APP_ID=$app LUMO_PREFS_DIR=$scratch/prefs XDG_CONFIG_HOME=$scratch/config \
  XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache TICKORA_DEMO=1 \
  LUMO_GRESOURCE=$PWD/build/release/src/tickora.gresource LUMO_LOG=warn GTK_A11Y=none \
  LUMOSCRIPT_PORT=${LUMOSCRIPT_PORT:-47311} LUMOSCRIPT_TOKEN=memory-journey
build/release/src/tickora >"$scratch/out.log" 2>&1 &
pid=$!
python3 "$(dirname "$0")/memory_journey.py" "$LUMOSCRIPT_PORT" "$LUMOSCRIPT_TOKEN" "$rounds" "$pid"
awk '/^[0-9a-f]+-/{name=$6} /^Rss:/{rss[name]+=$2} END{for(n in rss) if (rss[n]>2000) print rss[n] " kB", (n == "" ? "[anonymous]" : n)}' \
  "/proc/$pid/smaps" | sort -rn | head -12
kill "$pid"
wait "$pid" 2>/dev/null
rm -rf "$scratch"
