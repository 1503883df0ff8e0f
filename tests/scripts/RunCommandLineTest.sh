#!/usr/bin/env bash
# How scripts/play (the player run of ./scripts/run) takes its command line:
# one it or the player refuses stops it with status 2 and the reason, before
# it announces a run, deletes the last run's frames or writes a log; one it
# takes is announced as the player will play it, the person's options over
# the mode's. Runs stop after 3 frames; the build folder is a stand-in whose
# player and data are the real build's.
#   RunCommandLineTest.sh <source folder> <build folder> <work folder>
source "$(dirname "$0")/checks.sh"
root="$1"
build="$2"
work="$3"
stand_in_build "$build" "$work"
B="$work/build"
printf '0.10 0 began 160 120\n0.20 0 ended 160 120\n' > "$work/touches.txt"
printf '0.10 0 began 160 120\n0.20 0 moved ten 120\n' > "$work/bad-touches.txt"
folders=(Session Game Sample Window)

# <case>|<environment>|<arguments>|<status>|<in the console, ';' between>|<not in the console>|<run: the folder played into, or "none">
cases=(
    "an unknown option||--bogus|2|VelmoPlayer: unknown option \"--bogus\";Nothing was played|Playing|none"
    "a refused value||--game -frames abc|2|VelmoPlayer: -frames \"abc\" refused|Playing|none"
    "a missing value||-frames 3 -firstScene|2|VelmoPlayer: -firstScene needs a value|Playing|none"
    "a malformed touch script||--sample -touchScript $work/bad-touches.txt -frames 3|2|VelmoPlayer: touch script refused: $work/bad-touches.txt:2|Playing|none"
    "two modes||--sample --game -frames 3|2|--sample and --game are two modes|Playing;VelmoPlayer|none"
    "two modes, the session first||--session --sample|2|--session and --sample are two modes|Playing|none"
    "the session in a window|VELMO_RUN_TIME=1|--session --window|2|--session plays headless|Playing|none"
    "a mode twice||--game --game -frames 3|0|Playing the game headless from its loader, 3 frames (0.1 s of the game at 60 a second)||Game"
    "fewer frames||-frames 3|0|Playing the game's session headless from its loader, 3 frames (0.1 s of the game at 60 a second): the first 3 of the session's 3100 frames.|3100 frames (|Session"
    "the game from the salon||--game -firstScene 2 -frames 3|0|Playing the game headless from the salon (scene 2), 3 frames;written for a run from the loader|from its loader|Game"
    "the game from the menu||--game -frames 3 --firstScene 1|0|from the menu (scene 1)|from its loader|Game"
    "touches of one's own||--sample -touchScript $work/touches.txt -frames 3|0|replaying $work/touches.txt.|its touch script|Sample"
    "a clock limit and frames|VELMO_RUN_TIME=2|--sample -frames 3|0|Playing the engine sample headless, 3 frames (0.1 s of the game) or 2 s of the clock, whichever ends first: replaying its touch script.||Sample"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name environment arguments expected wanted unwanted played <<< "$entry"
    rm -rf "${folders[@]/#/$B/}"
    for folder in "${folders[@]}"; do
        mkdir -p "$B/$folder"
        echo "the last run's" > "$B/$folder/last-1.png"
    done
    read -r -a args <<< "$arguments"
    read -r -a assignments <<< "$environment"
    status=0
    output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME ${assignments[@]+"${assignments[@]}"} \
              VELMO_BUILD_DIR="$B" "$root/scripts/play" "${args[@]}" 2>&1)" || status=$?
    [ "$status" = "$expected" ] || fail "$name: status $status, expected $expected:"$'\n'"$output"
    IFS=';' read -r -a parts <<< "$wanted"
    for part in "${parts[@]}"; do
        expect_contains "$name: the console" "$output" "$part"
    done
    IFS=';' read -r -a parts <<< "$unwanted"
    for part in ${parts[@]+"${parts[@]}"}; do
        expect_lacks "$name: the console" "$output" "$part"
    done
    # Only the folder played into loses the last run's frames and gets a log.
    for folder in "${folders[@]}"; do
        if [ "$folder" = "$played" ]; then
            [ ! -e "$B/$folder/last-1.png" ] || fail "$name: build/$folder keeps the last run's frames"
            [ -s "$B/$folder/VelmoPlayer.log" ] || fail "$name: no log in build/$folder"
        else
            [ -e "$B/$folder/last-1.png" ] || fail "$name: build/$folder lost the last run's frames:"$'\n'"$output"
            [ ! -e "$B/$folder/VelmoPlayer.log" ] || fail "$name: a log in build/$folder:"$'\n'"$output"
        fi
    done
    # The first line is the announcement or the refusal, never both.
    if [ "$played" = none ]; then
        expect_lacks "$name: the console" "$output" "Frames:"
    else
        case "$output" in
            Playing*) ;;
            *) fail "$name: the console does not start with what is played:"$'\n'"$output" ;;
        esac
    fi
done
echo "every command line was refused or announced as expected"
