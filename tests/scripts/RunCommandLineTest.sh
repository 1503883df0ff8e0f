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
# The game's data with a scene file its build's list does not name.
mkdir -p "$work/extra-data"
for file in "$B/GameData/Data"/*; do
    ln -s "$file" "$work/extra-data/"
done
echo "not a scene of the build" > "$work/extra-data/level3"

# <case>|<environment>|<arguments>|<status>|<in the console, ';' between>|<not in the console>|<run: the folder played into, or "none">
cases=(
    "an unknown option||--bogus|2|no player has the option \"--bogus\"|Playing|none"
    "a stray argument||--game stray -frames 3|2|the argument \"stray\" belongs to no option|Playing|none"
    "the check alone||--sample -checkArguments -frames 3|2|-checkArguments is how the wrapper has the player check|Playing|none"
    "an engine switch in the wrong form||--batchmode -frames 3|2|no player has the option \"--batchmode\"|Playing|none"
    "a refused value||--game -frames abc|2|VelmoPlayer: -frames \"abc\" refused|Playing|none"
    "a missing value||-frames 3 -firstScene|2|-firstScene needs a value <build index>|Playing|none"
    "a scene not in the data||--game -firstScene 9 -frames 3|2|-firstScene 9: build/GameData/Data holds no scene 9 (its scenes: 0, 1, 2)|Playing|none"
    "a sample scene not in the data||--sample -firstScene 1 -frames 3|2|build/SampleData/Data holds no scene 1 (its scenes: 0)|Playing|none"
    "a scene file the build's list lacks||--game -dataFolder $work/extra-data -firstScene 3 -frames 3|2|VelmoPlayer refused its command line (status 2);VelmoPlayer: -firstScene 3 refused: the build holds scenes 0 (Assets/Scenes/Loader.velmo), 1 (Assets/Scenes/Menu.velmo), 2 (Assets/Scenes/Salon.velmo)|Frames:|Game"
    "a window without a display||--window|2|--window needs a display;DISPLAY;xvfb-run|Playing|none"
    "a window without a display, for a time|VELMO_RUN_TIME=2|--sample --window|2|--window needs a display;xvfb-run|Playing|none"
    "a malformed touch script||--sample -touchScript $work/bad-touches.txt -frames 3|2|VelmoPlayer: touch script refused: $work/bad-touches.txt:2|Playing|none"
    "two modes||--sample --game -frames 3|2|--sample and --game are two modes|Playing;VelmoPlayer|none"
    "two modes, the session first||--session --sample|2|--session and --sample are two modes|Playing|none"
    "the session in a window|VELMO_RUN_TIME=1|--session --window|2|--session plays headless|Playing|none"
    "a capture rate's seconds||--game -frames 6 -captureFramerate 30|0|Playing the game headless from its loader, 6 frames (0.2 s of the game at 30 a second)||Game"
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

# Every option that takes a value, given last without one, in the session
# and the sample: refused with status 2 before anything is announced, and
# nothing new in the work folder (the current one), the build, the source
# tree's top or the run's own home. The player alone refuses it the same
# way when it checks its arguments.
player="$B/Classes/VelmoPlayer"
mapfile -t value_options < <("$player" --help | awk '/^  -[A-Za-z]/ && ($2 ~ /^[<"]/) { print $1 }')
[ "${#value_options[@]}" -ge 15 ] || fail "VelmoPlayer --help lists only ${#value_options[@]} options with values"
for folder in "${folders[@]}"; do
    rm -rf "${B:?}/$folder"
done
home="$work/home"
stamp="$work/stamp"
for option in "${value_options[@]}"; do
    for mode in --session --sample; do
        rm -rf "$home"
        mkdir -p "$home"
        touch "$stamp"
        status=0
        output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME HOME="$home" \
                  XDG_DATA_HOME="$home/.local/share" VELMO_BUILD_DIR="$B" "$root/scripts/play" $mode "$option" 2>&1)" || status=$?
        [ "$status" = 2 ] || fail "$mode $option: status $status, expected 2:"$'\n'"$output"
        expect_contains "$mode $option" "$output" "$option needs a value"
        expect_lacks "$mode $option" "$output" "Playing"
        # The stand-in build's own folders, not the real build's behind its
        # links, and the tree's top without the build and git folders: tests
        # running beside this one write there.
        new="$(find "$work" -maxdepth 1 -newer "$stamp"
               find "$root" -mindepth 1 -maxdepth 1 ! -name build ! -name .git -newer "$stamp"
               find "$B" "$home" -mindepth 1 -newer "$stamp")"
        [ -z "$new" ] || fail "$mode $option: written after the refusal:"$'\n'"$new"
    done
    status=0
    errors="$(cd "$work" && HOME="$home" XDG_DATA_HOME="$home/.local/share" \
              "$player" -checkArguments -dataFolder "$B/SampleData/Data" "$option" 2>&1 > /dev/null)" || status=$?
    [ "$status" = 2 ] || fail "VelmoPlayer -checkArguments ... $option: status $status, expected 2"
    expect_contains "VelmoPlayer -checkArguments ... $option" "$errors" "VelmoPlayer: $option needs a value"
done
# On a tree not yet built, ./scripts/run refuses what it can judge without
# the player, and both scripts print their usage, before anything is
# configured or built.
unbuilt="$work/unbuilt"
for entry in "--bogus|no player has the option \"--bogus\"" "--sample -screenshot|-screenshot needs a value" \
             "--window|xvfb-run" "--game --sample|two modes"; do
    IFS='|' read -r arguments expected <<< "$entry"
    read -r -a args <<< "$arguments"
    status=0
    output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY VELMO_BUILD_DIR="$unbuilt" "$root/scripts/run" "${args[@]}" 2>&1)" ||
        status=$?
    [ "$status" = 2 ] || fail "./scripts/run $arguments unbuilt: status $status, expected 2:"$'\n'"$output"
    expect_contains "./scripts/run $arguments unbuilt" "$output" "$expected"
    [ ! -e "$unbuilt" ] || fail "./scripts/run $arguments unbuilt made $unbuilt:"$'\n'"$output"
done
for entry in "run|Usage: ./scripts/run [--session | --game" "test|Usage: ./scripts/test [--update-golden]"; do
    IFS='|' read -r script expected <<< "$entry"
    status=0
    output="$(cd "$work" && VELMO_BUILD_DIR="$unbuilt" "$root/scripts/$script" --help 2>&1)" || status=$?
    [ "$status" = 0 ] || fail "./scripts/$script --help: status $status:"$'\n'"$output"
    case "$output" in
        "$expected"*) ;;
        *) fail "./scripts/$script --help does not open with its usage:"$'\n'"$output" ;;
    esac
    [ ! -e "$unbuilt" ] || fail "./scripts/$script --help made $unbuilt:"$'\n'"$output"
done

# The wrapper's table of the player's options is the player's own.
wrapper_options="$(ROOT="$root" bash -c 'source "$ROOT/scripts/play-arguments.sh"; player_option_table' | cut -d' ' -f1 | sort)"
player_options="$("$player" --help | awk '/^  -[A-Za-z]/ { sub(/^-/, "", $1); print $1 }' | grep -vx help | sort)"
[ "$wrapper_options" = "$player_options" ] ||
    fail "the wrapper reads other options than VelmoPlayer --help lists:"$'\n'"$(diff <(echo "$wrapper_options") <(echo "$player_options"))"
echo "every command line was refused or announced as expected"
