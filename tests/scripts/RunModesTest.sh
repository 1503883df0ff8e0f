#!/usr/bin/env bash
# What scripts/play (the player run of ./scripts/run) starts in each mode: the
# data, touches, limits and pictures of the mode, the stack-trace type "None"
# unless the arguments name one, the person's own arguments after the mode's,
# and the console's closing lines naming the frames and the log. Each run
# stops after 3 frames; the build folder is a stand-in whose player and data
# are the real build's, so nothing is written into the real build/Session/.
# The window runs get a display that is not there (DISPLAY=:7919): the
# player runs headless and the console says so.
#   RunModesTest.sh <source folder> <build folder> <work folder>
source "$(dirname "$0")/checks.sh"
root="$1"
build="$2"
work="$3"
stand_in_build "$build" "$work"
B="$work/build"
printf '0.10 0 began 160 120\n0.20 0 ended 160 120\n' > "$work/touches.txt"

# <case>|<environment>|<arguments>|<status>|<in the command, ';' between>|<not in the command>|<in the console>
cases=(
    "session||-frames 3|0|-dataFolder $B/GameData/Data;-touchScript $B/GameData/SessionTouches.txt;-screenSize 320x240;-randomSeed 7;-screenshot $B/Session/session.png;-stackTraceLogType None;-frames 3||Frames: build/Session/session.png"
    "--session||--session -frames 3|0|-touchScript $B/GameData/SessionTouches.txt;-stackTraceLogType None||Log: build/Session/VelmoPlayer.log"
    "a trace type asked||-stackTraceLogType Full -frames 3|0|-stackTraceLogType Full|-stackTraceLogType None|"
    "a trace type in capitals||-STACKTRACELOGTYPE ScriptOnly -frames 3|0|-STACKTRACELOGTYPE ScriptOnly|-stackTraceLogType None|"
    "touches of one's own||-touchScript $work/touches.txt -frames 3|0|-touchScript $work/touches.txt|SessionTouches|"
    "--sample||--sample -frames 3|0|-dataFolder $B/SampleData/Data;-touchScript $B/SampleData/SampleTouches.txt;-frames 240;-screenshot $B/Sample/sample.png|GameData;-runTime|Frames: build/Sample/sample.png"
    "--sample for 2 s|VELMO_RUN_TIME=2|--sample -frames 3|0|-runTime 2|-frames 240|"
    "--game||--game -frames 3|0|-dataFolder $B/GameData/Data;-touchScript $B/GameData/GameTouches.txt;-frames 780;-captureFramerate 60;-screenshot $B/Game/game.png|-runTime|Frames: build/Game/game.png"
    "--game for 2 s|VELMO_RUN_TIME=2|--game -frames 3|0|-runTime 2|-frames 780|"
    "--window|VELMO_RUN_TIME=1 DISPLAY=:7919|--window -frames 3|0|-dataFolder $B/GameData/Data;-window;-runTime 1|-touchScript;-screenshot;-screenSize|VelmoPlayer: no window ("
    "--sample --window|VELMO_RUN_TIME=1 DISPLAY=:7919|--sample --window -frames 3|0|-dataFolder $B/SampleData/Data;-window|-touchScript|Log: build/Window/VelmoPlayer.log"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name environment arguments expected wanted unwanted console <<< "$entry"
    rm -rf "$B/Session" "$B/Sample" "$B/Game" "$B/Window"
    read -r -a args <<< "$arguments"
    read -r -a assignments <<< "$environment"
    status=0
    output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME ${assignments[@]+"${assignments[@]}"} \
              VELMO_BUILD_DIR="$B" "$root/scripts/play" "${args[@]}" 2>&1)" || status=$?
    [ "$status" = "$expected" ] || fail "$name: status $status, expected $expected:"$'\n'"$output"
    log="$(ls "$B"/*/VelmoPlayer.log 2>/dev/null | head -n 1)"
    [ -n "$log" ] || fail "$name: no log written:"$'\n'"$output"
    command="$(head -n 1 "$log")"
    IFS=';' read -r -a parts <<< "$wanted"
    for part in "${parts[@]}"; do
        expect_contains "$name: the player's command" "$command " "$part "
    done
    IFS=';' read -r -a parts <<< "$unwanted"
    for part in ${parts[@]+"${parts[@]}"}; do
        expect_lacks "$name: the player's command" "$command" "$part"
    done
    [ -z "$console" ] || expect_contains "$name: the console" "$output" "$console"
    # The console holds the summary, never the player's own output.
    expect_lacks "$name: the console" "$output" "GL_"
    expect_lacks "$name: the console" "$output" "registered mono modules"
done

# --game and --sample play their touch scripts to the end, and --game the
# salon's entrance after the card (by 4 s past it): the mode's frame limit,
# at the frame clock's 60 a second, outlasts them.
last_touch() {
    awk '!/^#/ && NF { t = $1 } END { print t }' "$1"
}
mode_frames() {
    rm -rf "$B/$1"
    local output
    output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME VELMO_BUILD_DIR="$B" "$root/scripts/play" \
              "--${1,,}" -frames 1 2>&1)" \
        || fail "--${1,,} -frames 1 failed:"$'\n'"$output"$'\n'"$(cat "$B/$1/VelmoPlayer.log" 2>/dev/null)"
    head -n 1 "$B/$1/VelmoPlayer.log" | grep -oE -- '-frames [0-9]+' | head -n 1 | cut -d' ' -f2
}
for check in "Game GameData/GameTouches.txt 4" "Sample SampleData/SampleTouches.txt 0.5"; do
    read -r folder script after <<< "$check"
    frames="$(mode_frames "$folder")"
    last="$(last_touch "$B/$script")"
    awk -v f="$frames" -v t="$last" -v a="$after" 'BEGIN { exit !(f / 60 >= t + a) }' \
        || fail "--${folder,,} stops after ${frames:-no} frames; its touches run to $last s, and $after s more are wanted"
done

# The "Frames:" line names what -screenshot wrote, wherever it is: a few
# pictures by name, more as their folder, first, last and count.
shots="$work/shots"
for check in "-screenshotEvery 2|Frames: shots/s-2.png, s-4.png, s-6.png, s-8.png, s.png;" \
             "-screenshotEvery 1|Frames: 9 in shots/, s-1.png to s-8.png, and s.png;"; do
    IFS='|' read -r option expected <<< "$check"
    rm -rf "$shots"
    mkdir -p "$shots"
    # A picture an earlier run left there is not this run's.
    touch -d '1 hour ago' "$shots/s-99.png"
    status=0
    output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME VELMO_BUILD_DIR="$B" "$root/scripts/play" \
              --sample -frames 8 -screenshot shots/s.png $option 2>&1)" || status=$?
    [ "$status" = 0 ] || fail "--sample $option: status $status:"$'\n'"$output"
    expect_contains "--sample $option" "$output" "$expected"
done
# The recording device: its summary on the console, and no picture saved
# (the sample saves its view at 2 s, frame 121).
album="$XDG_DATA_HOME/velmo3d/Saved Photos"
rm -rf "$album"
status=0
output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME VELMO_BUILD_DIR="$B" "$root/scripts/play" \
          --sample -frames 130 -force-metal 2>&1)" || status=$?
[ "$status" = 0 ] || fail "--sample -force-metal: status $status:"$'\n'"$output"
expect_contains "--sample -force-metal" "$output" "VelmoPlayer: Metal: "
expect_contains "--sample -force-metal" "$output" "no screen shots written"
expect_contains "--sample -force-metal" "$output" "Frames: none written; no photo saved (the second GPU API's recording device holds no pixels)"
[ -z "$(ls -A "$album" 2>/dev/null)" ] || fail "--sample -force-metal saved $(ls "$album")"
# Help is the wrapper's usage and the player's options, on the console,
# and the same before the player is built.
status=0
output="$(VELMO_BUILD_DIR="$B" "$root/scripts/play" --help 2>&1)" || status=$?
[ "$status" = 0 ] || fail "--help: status $status:"$'\n'"$output"
expect_contains "--help" "$output" "Usage: ./scripts/run [--session | --game | --sample | --window"
expect_contains "--help" "$output" "--window    the game in a window"
expect_contains "--help" "$output" "Usage: VelmoPlayer"
expect_lacks "--help" "$output" "The player run of ./scripts/run"
status=0
output="$(VELMO_BUILD_DIR="$work/unbuilt" "$root/scripts/play" --help 2>&1)" || status=$?
[ "$status" = 0 ] || fail "--help unbuilt: status $status:"$'\n'"$output"
expect_contains "--help unbuilt" "$output" "Usage: ./scripts/run"
expect_contains "--help unbuilt" "$output" "Classes/README.md"
[ ! -e "$work/unbuilt" ] || fail "--help made the build folder"
echo "every mode started the player as expected"
