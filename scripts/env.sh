# Shared helpers of the project's scripts: where the Debian 13 root lives, creating it once, and running a
# command either natively (when this machine's GTK and libadwaita are new enough) or inside the root.
# Sourced, not executed.

set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE_BASE=${TICKORA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tickora}
PACKAGES_FILE="$TOP/scripts/packages.txt"
DEBIAN_SUITE=trixie
# Bump when the way the root is made changes, so that existing roots are rebuilt.
ROOT_RECIPE=2
# UTF-8 locales generated in the root, so that GTK's and libadwaita's own texts can follow the
# interface language (gettext ignores LANGUAGE under the C locale).
ROOT_LOCALES="en_US.UTF-8 fr_FR.UTF-8 zh_CN.UTF-8 ar_EG.UTF-8"
DEBIAN_MIRROR=${TICKORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
export CCACHE_DIR=${CCACHE_DIR:-$CACHE_BASE/ccache}
# Paths inside the checkout are hashed relative to it, so another clone of the same commit (CI) reuses
# the objects.
export CCACHE_BASEDIR=$TOP CCACHE_NOHASHDIR=true

log() { printf '[tickora] %s\n' "$*" >&2; }
die() { printf '[tickora] error: %s\n' "$*" >&2; exit 1; }

package_list() { grep -vE '^\s*(#|$)' "$PACKAGES_FILE" | tr -s ' \n' ' '; }

root_hash() {
  { package_list; echo "$DEBIAN_SUITE $ROOT_RECIPE $ROOT_LOCALES"; } | sha256sum | cut -c1-16
}

ROOT_DIR="$CACHE_BASE/root-$(root_hash)"

# True when the host itself can build and run everything (GTK >= 4.14, libadwaita >= 1.5 and the tools).
native_ok() {
  [ "${TICKORA_FORCE_ROOT:-0}" = 1 ] && return 1
  command -v pkg-config >/dev/null && command -v cmake >/dev/null && command -v ninja >/dev/null || return 1
  pkg-config --atleast-version=4.14 gtk4 2>/dev/null || return 1
  pkg-config --atleast-version=1.5 libadwaita-1 2>/dev/null || return 1
  command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || return 1
}

host_need() {
  local missing=()
  for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" = 0 ] || die "missing host tools: ${missing[*]} (install them or run as root)"
  log "installing host tools: ${missing[*]}"
  apt-get update -qq >/dev/null && apt-get install -y -qq "${missing[@]}" >/dev/null \
    || die "could not install ${missing[*]}"
}

# Creates the root once. Concurrent callers wait on a lock; an interrupted build never leaves a half root
# in place because the finished tree is renamed into its final path only at the end.
ensure_root() {
  native_ok && return 0
  [ -f "$ROOT_DIR/.ready" ] && return 0
  [ "$(id -u)" = 0 ] || die "creating the Debian 13 root needs root (debootstrap, chroot)"
  host_need debootstrap unshare chroot flock
  mkdir -p "$CACHE_BASE"
  exec 9>"$CACHE_BASE/.root.lock"
  flock 9
  if [ -f "$ROOT_DIR/.ready" ]; then exec 9>&-; return 0; fi
  local tmp="$ROOT_DIR.partial"
  rm -rf --one-file-system "$tmp"
  log "creating the Debian 13 root in $ROOT_DIR (a few minutes, once)"
  debootstrap --variant=minbase "$DEBIAN_SUITE" "$tmp" "$DEBIAN_MIRROR" >"$CACHE_BASE/debootstrap.log" 2>&1 \
    || { tail -20 "$CACHE_BASE/debootstrap.log" >&2; die "debootstrap failed (log: $CACHE_BASE/debootstrap.log)"; }
  local pkgs; pkgs=$(package_list)
  unshare -m -- bash -c '
    set -e
    root=$1; locales=$2; shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
      bash -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends $* && apt-get clean"
    for l in $locales; do echo "$l ${l#*.}"; done >"$root/etc/locale.gen"
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin locale-gen
  ' _ "$tmp" "$ROOT_LOCALES" $pkgs >"$CACHE_BASE/apt.log" 2>&1 \
    || { tail -30 "$CACHE_BASE/apt.log" >&2; die "package installation failed (log: $CACHE_BASE/apt.log)"; }
  touch "$tmp/.ready"
  mv "$tmp" "$ROOT_DIR"
  # Roots of older package lists are removed once they have been unused for two days (a command started
  # from an older checkout may still be running in one).
  find "$CACHE_BASE" -maxdepth 1 -name 'root-*' -type d ! -path "$ROOT_DIR" -mtime +2 \
    -exec rm -rf --one-file-system {} + 2>/dev/null || true
  exec 9>&-
  log "root ready"
}

# The variables through which a desktop sets up every GTK program for the person at it: the
# language and formats, the screen's scale, theme, renderer, accessibility and cursor. `scripts/run`
# hands them to the program, never to the build: each travels as TICKORA_PERSON_<name>, which
# scripts/inside/start.sh turns back into <name> just before it starts the program.
PERSON_VARS_RE='^(LANG|LANGUAGE|LC_[A-Z_]+|GDK_SCALE|GDK_DPI_SCALE|GTK_THEME|GSK_RENDERER|GTK_A11Y|XCURSOR_[A-Z_]+)$'
hand_over_person_env() {
  local v
  for v in $(compgen -e | grep -E "$PERSON_VARS_RE" || true); do
    export "TICKORA_PERSON_$v=${!v}"
  done
}

# Runs "$@" in the checkout, natively or inside the root. The checkout, the cache, /proc, /dev, /sys and the
# display and session-bus sockets are bound into a private mount namespace that dies with the command.
in_env() {
  mkdir -p "$CCACHE_DIR"
  if native_ok; then
    (cd "$TOP" && "$@")
    return
  fi
  ensure_root
  touch "$ROOT_DIR" 2>/dev/null || true
  local binds=("$TOP" "$CACHE_BASE/ccache")
  # A worktree's .git is a file naming the main repository's git folder: bind that too, so git works
  # inside the root.
  if [ -f "$TOP/.git" ]; then
    local common
    common=$(git -C "$TOP" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    [ -n "$common" ] && [ -d "$common" ] && binds+=("$common")
  fi
  [ -d /tmp/.X11-unix ] && binds+=(/tmp/.X11-unix)
  [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && binds+=("$XDG_RUNTIME_DIR")
  [ -n "${TICKORA_BIND_HOME:-}" ] && [ -d "$HOME" ] && binds+=("$HOME")
  [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ] && binds+=("$(dirname "$XAUTHORITY")")
  local envs=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$HOME"
    LANG=C.UTF-8 CCACHE_DIR="$CCACHE_DIR" CCACHE_BASEDIR="$CCACHE_BASEDIR" CCACHE_NOHASHDIR=true
    TERM="${TERM:-dumb}")
  local v
  for v in DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS XAUTHORITY CI NO_COLOR CLICOLOR \
           CLICOLOR_FORCE JOBS $(compgen -e | grep -E '^(LUMO|LUMOSCRIPT|TICKORA)_' || true); do
    [ -n "${!v:-}" ] && envs+=("$v=${!v}")
  done
  unshare -m -- bash -c '
    set -e
    root=$1; top=$2; nb=$3; shift 3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    for ((i = 0; i < nb; i++)); do
      src=$1; shift
      mkdir -p "$root$src"
      mount --rbind "$src" "$root$src"
    done
    exec chroot "$root" /usr/bin/env -i "$@"
  ' _ "$ROOT_DIR" "$TOP" "${#binds[@]}" "${binds[@]}" "${envs[@]}" bash -c 'cd "$0" && exec "$@"' "$TOP" "$@"
}
