#!/usr/bin/env bash
# What scripts/setup.sh's build shows, on a small project of its own: a line
# with the target's steps, the steps reached and a closing line naming the
# build log, never the build's own output; nothing at all when there is
# nothing to build; the target's own count when CMake runs again first; on a
# failed step, that step's command and error and the
# log's name, and the status.
#   BuildProgressTest.sh <source folder> <work folder>
source "$(dirname "$0")/checks.sh"
root="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/scripts"
cp "$root/scripts/setup.sh" "$work/scripts/"
cat > "$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(BuildProgress CXX)
# A globbed folder, as the project has: ninja checks it before each build.
file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.cpp)
foreach(i RANGE 1 4)
  file(WRITE ${CMAKE_BINARY_DIR}/part${i}.cpp "int part${i}() { return ${i}; }\n")
  add_library(part${i} STATIC ${CMAKE_BINARY_DIR}/part${i}.cpp)
endforeach()
add_executable(broken broken.cpp)
add_custom_target(play DEPENDS part1 part2)
EOF
printf 'int main() { return no_such_name; }\n' > "$work/broken.cpp"

build() {
    (cd "$work" && env -u VELMO_BUILD_DIR bash -c 'source scripts/setup.sh; configure_and_build "$@"' build "$@" 2>&1)
}

status=0
output="$(build play)" || status=$?
[ "$status" = 0 ] || fail "the play target: status $status:"$'\n'"$output"
expect_contains "the play target" "$output" "Building what the run plays: 4 steps (the output goes to build/build.log)"
expect_contains "the play target" "$output" "  step 4 of 4"
expect_contains "the play target" "$output" "; the build's output: build/build.log"
expect_lacks "the play target" "$output" "Building CXX object"
expect_lacks "the play target" "$output" "-- "
log="$(cat "$work/build/build.log")"
expect_contains "the build log" "$log" "Building CXX object CMakeFiles/part1.dir/part1.cpp.o"

status=0
output="$(build play)" || status=$?
[ "$status" = 0 ] && [ -z "$output" ] || fail "a built target: status $status, printed:"$'\n'"$output"

# A changed list file: CMake runs again inside the build (its sources are
# written anew), and the count is the target's, not CMake's own step.
sleep 1
touch "$work/CMakeLists.txt"
status=0
output="$(build play)" || status=$?
[ "$status" = 0 ] || fail "the play target after a list change: status $status:"$'\n'"$output"
expect_contains "the play target after a list change" "$output" "Building what the run plays: 4 steps"
expect_lacks "the play target after a list change" "$output" "Re-running CMake"
expect_lacks "the play target after a list change" "$output" "-- "

status=0
output="$(build)" || status=$?
[ "$status" != 0 ] || fail "a failed step left status 0:"$'\n'"$output"
expect_contains "a failed step" "$output" "Building everything, tests included:"
expect_contains "a failed step" "$output" "The build failed; the failed step and its error:"
expect_contains "a failed step" "$output" "FAILED: CMakeFiles/broken.dir/broken.cpp.o"
expect_contains "a failed step" "$output" "no_such_name"
expect_contains "a failed step" "$output" "Build log: build/build.log (the whole output)"
expect_lacks "a failed step" "$output" "Building CXX object CMakeFiles/part"
expect_lacks "a failed step" "$output" "Built in"
echo "the build showed its progress, and its failed step"
