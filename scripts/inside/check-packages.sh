# Runs inside the build environment: one configure per prefix of the root's LUMO_ALL_PACKAGES (the packages
# whose folders exist), shortest first, in one folder under build/packages (each configure after the first
# reuses the compiler checks; targets are made anew every time), one of the subset scripts/test-tsan builds;
# then one configure that must fail because a package links a name that names no target.
set -euo pipefail
dir=build/packages
rm -rf "$dir"
mkdir -p "$dir"

# The package list, from the root CMakeLists.txt.
mapfile -t all < <(sed -n '/^set(LUMO_ALL_PACKAGES/,/^)/p' CMakeLists.txt | sed '1d;$d' | tr -d ' ')
packages=()
for pkg in "${all[@]}"; do
  [ -f "$pkg/CMakeLists.txt" ] && packages+=("$pkg")
done
[ ${#packages[@]} -gt 0 ] || { echo "check-packages: no packages found in CMakeLists.txt" >&2; exit 1; }

configure() { # <log> <packages;...> [extra cmake arguments]
  local log=$1 list=$2
  shift 2
  cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Asan "-DLUMO_PACKAGES=$list" "$@" >"$log" 2>&1
}

prefix=""
n=0
for pkg in "${packages[@]}"; do
  n=$((n + 1))
  prefix=${prefix:+$prefix;}$pkg
  log=$(printf '%s/%02d-%s.log' "$dir" "$n" "$pkg")
  if ! configure "$log" "$prefix"; then
    echo "check-packages: the configure of the packages up to $pkg failed ($log):" >&2
    grep -A12 'CMake Error' "$log" >&2 || tail -25 "$log" >&2
    exit 1
  fi
  echo "configured: packages up to $pkg"
done

# The subset that scripts/test-tsan configures.
tsan=$(grep -o 'LUMO_PACKAGES=[^ "]*' scripts/test-tsan | head -1 | cut -d= -f2)
if [ -n "$tsan" ]; then
  if ! configure "$dir/tsan-subset.log" "$tsan" -DLUMO_BENCHMARKS=OFF; then
    echo "check-packages: the configure of scripts/test-tsan's packages failed ($dir/tsan-subset.log):" >&2
    grep -A12 'CMake Error' "$dir/tsan-subset.log" >&2 || tail -25 "$dir/tsan-subset.log" >&2
    exit 1
  fi
  echo "configured: the packages of scripts/test-tsan"
fi

# The check itself: the first package's library made to link a name that no package defines.
probe=$dir/unknown-link-name
cat >"$probe.cmake" <<'CMAKE'
cmake_language(DEFER CALL target_link_libraries lumo_base PRIVATE lumo_no_such_package)
CMAKE
if configure "$probe.log" "${packages[0]}" "-DCMAKE_PROJECT_INCLUDE=$PWD/$probe.cmake"; then
  echo "check-packages: a configure that links an unknown name passed" >&2
  exit 1
fi
if ! grep -q 'lumo_base links "lumo_no_such_package"' "$probe.log"; then
  echo "check-packages: the unknown link name was not reported:" >&2
  tail -20 "$probe.log" >&2
  exit 1
fi
echo "refused at configure time: lumo_base links \"lumo_no_such_package\""
