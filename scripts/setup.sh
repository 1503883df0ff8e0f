# Shared by scripts/run and scripts/test: installs the missing Debian
# packages, then configures and builds the tree in build/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMO_BUILD_DIR:-$ROOT/build}"

install_missing_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="$(echo "$pkg" | tr -d '[:space:]')"
        [ -z "$pkg" ] && continue
        if ! dpkg -s "$pkg" >/dev/null 2>&1 || ! dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed'; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/debian-packages.txt"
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

# Sets BUILD_WALL_SECONDS and BUILD_COMPILE_SECONDS (the build steps' times
# summed, what the build costs on one processor) for the caller to print.
configure_and_build() {
    local jobs start
    jobs="$(nproc 2>/dev/null || echo 2)"
    start="$(date +%s%N)"
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "$@"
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
