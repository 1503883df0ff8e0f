#!/usr/bin/env bash
# On a built tree, ./scripts/run and ./scripts/test compile nothing and do
# not configure again: the scripts find the tree configured with their
# options, no globbed folder and no list file changed since CMake last ran,
# and ninja has no build step left to run.
#   ReRunTest.sh <source folder> <build folder>
source "$(dirname "$0")/checks.sh"
root="$1"
build="$2"

# scripts/test-sanitized configures its folders with options of its own, and
# scripts/run and scripts/test never build there: nothing to check.
if grep -qE '^SANITIZE:STRING=.+' "$build/CMakeCache.txt"; then
    echo "skipped: $build is a sanitized build (scripts/test-sanitized), which scripts/run and scripts/test do not use"
    exit 77
fi

(
    export VELMO_BUILD_DIR="$build"
    source "$root/scripts/setup.sh"
    if needs_configure "$BUILD_DIR"; then
        fail "scripts/setup.sh would run CMake on $BUILD_DIR again: its cache lacks ${CONFIGURE_OPTIONS[*]}"
    fi
) || exit 1

# The glob check ninja runs before every build (it marks the tree for a new
# configure only on a mismatch, as the build itself would).
globs="$(cmake -P "$build/CMakeFiles/VerifyGlobs.cmake" 2>&1)" || fail "the glob check failed: $globs"
expect_lacks "the glob check" "$globs" "GLOB mismatch"

# No input of the manifest's own edge (list files, CMake's modules, the glob
# stamp) is newer than the manifest: the build would not run CMake.
manifest="$build/build.ninja"
stale=()
while read -r input; do
    input="${input#| }"
    [ -e "$input" ] && [ "$input" -nt "$manifest" ] && stale+=("$input")
done < <(ninja -C "$build" -t query build.ninja | sed -n '/^  input:/,/^  outputs:/p' | sed '1d;$d')
[ "${#stale[@]}" -eq 0 ] || fail "CMake would run again: newer than build.ninja: ${stale[*]}"

# A dry run plans nothing. Read from a copy: for its own build.ninja ninja
# first plans the manifest's regeneration (the glob check always runs, so a
# dry run always reports it) and then stops.
copy="$(mktemp "${TMPDIR:-/tmp}/rerun-manifest.XXXXXXXX")"
trap 'rm -f "$copy"' EXIT
cp "$manifest" "$copy"
plan="$(ninja -C "$build" -f "$copy" -n -d explain 2>&1)" || fail "the dry run failed:"$'\n'"$plan"
expect_contains "the dry run of every build step" "$plan" "ninja: no work to do."
echo "a re-run on this tree configures and compiles nothing"
