# Shared by scripts/run and scripts/test: installs the missing Debian
# packages, then configures and builds the tree in build/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMO_BUILD_DIR:-$ROOT/build}"
# The one configuration both scripts build: the same options, so the one run
# after the other compiles nothing again.
CONFIGURE_OPTIONS=(-DVELMO_WERROR=ON)

# The packages of scripts/debian-packages.txt that are not installed, one a line.
missing_packages() {
    local wanted=()
    local pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="${pkg//[[:space:]]/}"
        if [ -n "$pkg" ]; then
            wanted+=("$pkg")
        fi
    done < "$ROOT/scripts/debian-packages.txt"
    if [ "${#wanted[@]}" -eq 0 ]; then
        return 0
    fi
    # One query for the whole list; a package dpkg has never heard of gets
    # no line, so it counts as missing too.
    local -A installed=()
    local status
    while read -r pkg status; do
        if [ "$status" = "install ok installed" ]; then
            installed["$pkg"]=1
        fi
    done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
    for pkg in "${wanted[@]}"; do
        if [ -z "${installed[$pkg]:-}" ]; then
            echo "$pkg"
        fi
    done
}

install_missing_packages() {
    local missing
    mapfile -t missing < <(missing_packages)
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Whether <build dir> needs CMake run by hand: it has no Ninja build yet, or
# its cache lacks one of CONFIGURE_OPTIONS (configured by hand otherwise).
# A configured tree re-runs CMake from the build itself whenever a list file
# or a globbed folder changes, so configuring it again would only cost time.
needs_configure() {
    local cache="$1/CMakeCache.txt"
    [ -f "$1/build.ninja" ] && [ -f "$cache" ] || return 0
    grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache" || return 0
    local option name value
    for option in "${CONFIGURE_OPTIONS[@]}"; do
        option="${option#-D}"
        name="${option%%=*}"
        value="${option#*=}"
        grep -qE "^${name}:[A-Z]+=${value}\$" "$cache" || return 0
    done
    return 1
}

# Sets BUILD_WALL_SECONDS and BUILD_COMPILE_SECONDS (the build steps' times
# summed, what the build costs on one processor) for the caller to print.
configure_and_build() {
    local jobs start
    jobs="$(nproc 2>/dev/null || echo 2)"
    start="$(date +%s%N)"
    if needs_configure "$BUILD_DIR"; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "${CONFIGURE_OPTIONS[@]}"
    fi
    cmake --build "$BUILD_DIR" -j "$jobs"
    BUILD_WALL_SECONDS=$(( ($(date +%s%N) - start) / 1000000000 ))
    BUILD_COMPILE_SECONDS="$(build_steps_seconds_since "$start")"
}

# The build steps of the ninja log whose outputs were written after <start>
# (nanoseconds since the epoch, as the log records them), their times summed
# in seconds.
build_steps_seconds_since() {
    awk -v since="$1" 'NR > 1 && $3 >= since { s += $2 - $1 } END { printf "%.0f", s / 1000 }' \
        "$BUILD_DIR/.ninja_log" 2>/dev/null || echo "?"
}
