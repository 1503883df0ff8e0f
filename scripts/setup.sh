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

# The build target of ./scripts/run: what it plays (the player, the engine's
# assemblies, the game's and the sample's data), without the tests,
# benchmarks and fuzz targets that ./scripts/test builds besides.
RUN_TARGET=play
# The configure's and the build's whole output, which the console names.
BUILD_LOG="$BUILD_DIR/build.log"

# A path as the person typed their way to it: relative to the current folder when inside it.
shown() {
    case "$1" in
        "$PWD"/*) echo "${1#"$PWD"/}" ;;
        *) echo "$1" ;;
    esac
}

# configure_and_build [<target>]: configures when needed and builds the
# target (every target by default). The console gets a short progress; the
# whole output goes to BUILD_LOG, and a failed step's error to the console
# too. Sets BUILD_WALL_SECONDS and BUILD_COMPILE_SECONDS (the build steps'
# times summed, what the build costs on one processor) for the caller to print.
configure_and_build() {
    local target="${1:-}"
    local jobs start
    jobs="$(nproc 2>/dev/null || echo 2)"
    start="$(date +%s%N)"
    mkdir -p "$BUILD_DIR"
    : > "$BUILD_LOG"
    if needs_configure "$BUILD_DIR"; then
        echo "Configuring the build in $(shown "$BUILD_DIR")"
        if ! cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "${CONFIGURE_OPTIONS[@]}" >> "$BUILD_LOG" 2>&1; then
            echo "Configuring failed; the end of its output:"
            tail -n 25 "$BUILD_LOG"
            echo "Build log: $(shown "$BUILD_LOG")"
            exit 1
        fi
    fi
    local what="everything, tests included"
    [ "$target" = "$RUN_TARGET" ] && what="what the run plays"
    local status=0
    build_with_progress "$what" "$jobs" ${target:+--target "$target"} || status=$?
    BUILD_WALL_SECONDS=$(( ($(date +%s%N) - start) / 1000000000 ))
    BUILD_COMPILE_SECONDS="$(build_steps_seconds_since "$start")"
    if [ "$status" != 0 ]; then
        echo "The build failed; the failed step and its error:"
        failed_steps_of_log
        echo "Build log: $(shown "$BUILD_LOG") (the whole output)"
        exit "$status"
    fi
}

# build_with_progress <what> <jobs> [<cmake --build options>...]: the build,
# its output appended to BUILD_LOG; the console gets a line when it starts
# and when it ends, and the step reached between (one line redrawn on a
# terminal, a line every tenth otherwise). A build with nothing to do prints
# nothing.
build_with_progress() {
    local what="$1" jobs="$2"
    shift 2
    local started=0 shown_tenth=-1 done_steps=0 total=0 line status=1
    local terminal=0
    [ -t 1 ] && terminal=1
    local begin
    begin="$(date +%s)"
    while IFS= read -r line; do
        # The status, on a line of its own even after output without a last newline.
        if [[ "$line" =~ ^(.*)"build status "([0-9]+)$ ]]; then
            status="${BASH_REMATCH[2]}"
            [ -z "${BASH_REMATCH[1]}" ] || printf '%s\n' "${BASH_REMATCH[1]}" >> "$BUILD_LOG"
            continue
        fi
        printf '%s\n' "$line" >> "$BUILD_LOG"
        # Ninja's own steps first, the glob check and CMake run again, count apart.
        case "$line" in
            *"] Re-checking globbed directories..." | *"] Re-running CMake...") continue ;;
        esac
        [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || continue
        done_steps="${BASH_REMATCH[1]}"
        total="${BASH_REMATCH[2]}"
        if [ "$started" = 0 ]; then
            started=1
            local note=""
            [ "$total" -ge 100 ] && note="a first build takes minutes; "
            echo "Building $what: $total steps (${note}the output goes to $(shown "$BUILD_LOG"))"
        fi
        if [ "$terminal" = 1 ]; then
            printf '\r  step %d of %d' "$done_steps" "$total"
        elif [ $(( done_steps * 10 / total )) -gt "$shown_tenth" ]; then
            shown_tenth=$(( done_steps * 10 / total ))
            echo "  step $done_steps of $total"
        fi
    done < <(NINJA_STATUS="[%f/%t] " cmake --build "$BUILD_DIR" -j "$jobs" "$@" 2>&1; echo "build status $?")
    [ "$terminal" = 1 ] && [ "$started" = 1 ] && printf '\n'
    if [ "$status" = 0 ] && [ "$started" = 1 ]; then
        echo "Built in $(( $(date +%s) - begin )) s; the build's output: $(shown "$BUILD_LOG")"
    fi
    return "$status"
}

# The failed steps of BUILD_LOG as ninja reports them: from each "FAILED:"
# line to the next step's status, at most 60 lines; else the log's end.
failed_steps_of_log() {
    if grep -q '^FAILED: ' "$BUILD_LOG"; then
        awk '/^FAILED: /{on=1} on && /^(\[[0-9]+\/[0-9]+\] |ninja: build stopped)/ && !/^FAILED: /{on=0}
             on{print; if (++n >= 60) exit}' "$BUILD_LOG"
    else
        tail -n 25 "$BUILD_LOG"
    fi
}

# The build steps of the ninja log whose outputs were written after <start>
# (nanoseconds since the epoch, as the log records them), their times summed
# in seconds.
build_steps_seconds_since() {
    awk -v since="$1" 'NR > 1 && $3 >= since { s += $2 - $1 } END { printf "%.0f", s / 1000 }' \
        "$BUILD_DIR/.ninja_log" 2>/dev/null || echo "?"
}
