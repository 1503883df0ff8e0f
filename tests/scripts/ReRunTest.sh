#!/usr/bin/env bash
# On a built tree, ./scripts/run and ./scripts/test compile nothing and do
# not configure again: the scripts find the tree configured with their
# options, no globbed folder and no list file changed since CMake last ran,
# and ninja has no build step left to run. The run's target builds a part of
# the whole build, with the same commands, and none of its tests,
# benchmarks or fuzz targets: a test after a run builds only what the run
# left out.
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

run_target="$(
    export VELMO_BUILD_DIR="$build"
    source "$root/scripts/setup.sh"
    if needs_configure "$BUILD_DIR"; then
        fail "scripts/setup.sh would run CMake on $BUILD_DIR again: its cache lacks ${CONFIGURE_OPTIONS[*]}"
    fi
    echo "$RUN_TARGET"
)" || exit 1
[ -n "$run_target" ] || fail "scripts/setup.sh names no run target"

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

# The run's steps, each one of the whole build's with the same command.
run_steps="$(ninja -C "$build" -f "$copy" -t commands "$run_target" 2>&1)" \
    || fail "ninja knows no target $run_target:"$'\n'"$run_steps"
all_steps="$(ninja -C "$build" -f "$copy" -t commands)"
run_count="$(grep -c . <<< "$run_steps")"
all_count="$(grep -c . <<< "$all_steps")"
[ "$run_count" -gt 0 ] && [ "$run_count" -lt "$all_count" ] \
    || fail "the run's target has $run_count steps of the whole build's $all_count"
foreign="$(grep -vxFf <(echo "$all_steps") <<< "$run_steps" | head -n 3)"
[ -z "$foreign" ] || fail "steps of $run_target that the whole build runs otherwise or not at all:"$'\n'"$foreign"
# Nothing only the tests use: no test, benchmark or fuzz target's step.
extra="$(grep -E 'Tests\.dir/|/bench/|/fuzz/|GoldenCompare|TestData/' <<< "$run_steps" | head -n 3)"
[ -z "$extra" ] || fail "$run_target builds what only the tests use:"$'\n'"$extra"
for wanted in "-o Classes/VelmoPlayer " "DataBuilder --game $build/GameData/Data" "DataBuilder $build/SampleData/Data"; do
    expect_contains "the steps of $run_target" "$run_steps" "$wanted"
done
echo "a re-run on this tree configures and compiles nothing; the run builds $run_count of the $all_count steps, none twice"
