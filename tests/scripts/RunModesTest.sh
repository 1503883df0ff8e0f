#!/usr/bin/env bash
# What scripts/play (the player run of ./scripts/run) starts in each mode: the
# data, touches, limits and pictures of the mode, the stack-trace type "None"
# unless the arguments name one, the person's own arguments after the mode's,
# and the console's closing lines naming the frames and the log. Each run
# stops after 3 frames; the build folder is a stand-in whose player and data
# are the real build's, so nothing is written into the real build/Session/.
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
    "--window|VELMO_RUN_TIME=1|--window -frames 3|0|-dataFolder $B/GameData/Data;-window;-runTime 1|-touchScript;-screenshot;-screenSize|Log: build/Window/VelmoPlayer.log"
    "--sample --window|VELMO_RUN_TIME=1|--sample --window -frames 3|0|-dataFolder $B/SampleData/Data;-window|-touchScript|"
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

# Without a display and no time limit a window would never open and the run
# never end: refused before the player starts.
rm -rf "$B/Window"
status=0
output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELMO_RUN_TIME VELMO_BUILD_DIR="$B" \
          "$root/scripts/play" --window 2>&1)" || status=$?
[ "$status" = 1 ] || fail "--window without a display: status $status, expected 1:"$'\n'"$output"
expect_contains "--window without a display" "$output" "needs a display"
[ ! -e "$B/Window/VelmoPlayer.log" ] || fail "--window without a display started the player"
# Help is the modes' and the player's, on the console.
status=0
output="$(VELMO_BUILD_DIR="$B" "$root/scripts/play" --help 2>&1)" || status=$?
[ "$status" = 0 ] || fail "--help: status $status:"$'\n'"$output"
expect_contains "--help" "$output" "--window     the game in a window"
expect_contains "--help" "$output" "Usage: VelmoPlayer"
echo "every mode started the player as expected"
