#!/usr/bin/env bash
# ./scripts/run's default run, the game's session, through scripts/play: the
# session is played to its end (the tapped card's customer chosen, the photo
# taken), its listed frames and the last land in build/Session/, the photo in
# "Saved Photos" under the home the run was given, and the closing lines name
# them and the log, which holds the player's whole output without script
# stack traces. The build folder is a stand-in whose player and data are the
# real build's.
#   RunSessionTest.sh <source folder> <build folder> <work folder>
source "$(dirname "$0")/checks.sh"
root="$1"
build="$2"
work="$3"
stand_in_build "$build" "$work"
album="$HOME/.local/share/velmo3d/Saved Photos"
[ ! -e "$album" ] || fail "the home already holds $album"

status=0
output="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY VELMO_BUILD_DIR="$work/build" "$root/scripts/play" 2>&1)" \
    || status=$?
[ "$status" = 0 ] || fail "scripts/play exited with $status:"$'\n'"$output"

# The closing lines: the player's frame count, then the pictures, then the log.
frames=()
IFS=',' read -r -a numbers <<< "$(tr -d '[:space:]' < "$root/tests/golden/GameSessionFrames.txt")"
for number in "${numbers[@]}"; do
    frames+=("session-$number.png")
done
frames+=(session.png)
photos=()
while read -r photo; do
    photos+=("$album/$photo")
done < <(ls "$album" 2>/dev/null | sort)
[ "${#photos[@]}" -eq 1 ] || fail "the session saved ${#photos[@]} photos (one expected):"$'\n'"$output"
# Past six pictures the line gives their folder, first and last and count.
expected_frames="Frames: ${#frames[@]} in build/Session/, ${frames[0]} to ${frames[-2]}, and session.png; photo: ${photos[0]}"
mapfile -t lines <<< "$output"
count="${#lines[@]}"
[ "$count" -ge 3 ] || fail "too few lines on the console:"$'\n'"$output"
case "${lines[count - 3]}" in
    "VelmoPlayer: 3100 frames in "*) ;;
    *) fail "the frame count is not third from last:"$'\n'"$output" ;;
esac
[ "${lines[count - 2]}" = "$expected_frames" ] \
    || fail "the frames line is"$'\n'"${lines[count - 2]}"$'\n'"expected"$'\n'"$expected_frames"
[ "${lines[count - 1]}" = "Log: build/Session/VelmoPlayer.log (the player's whole output)" ] \
    || fail "the log line is ${lines[count - 1]}"
[ "$count" -le 6 ] || fail "the console holds more than the summary:"$'\n'"$output"
# The first line says what is played, the chosen customer comes before the count.
case "${lines[0]}" in
    "Playing the game's session headless from its loader, 3100 frames (51.7 s of the game at 60 a second): start, a customer's card,"*) ;;
    *) fail "the first line is not the session's announcement:"$'\n'"$output" ;;
esac
[ "${lines[count - 4]}" = "Customer chosen: Customer Otto" ] || fail "the chosen customer is not fourth from last:"$'\n'"$output"

# Every named picture is a PNG; the photo is the session's 1024 x 1024 one.
png_size() {
    od -An -tx1 -j16 -N8 "$1" | tr -d ' \n'
}
for frame in "${frames[@]}"; do
    [ "$(head -c 4 "$work/build/Session/$frame" | od -An -c | tr -d ' ')" = "211PNG" ] \
        || fail "build/Session/$frame is not a PNG"
done
[ "$(png_size "${photos[0]}")" = "0000040000000400" ] || fail "the photo ${photos[0]} is not 1024 x 1024"

# The log: the command, then the player's whole output, without stack traces.
log="$(cat "$work/build/Session/VelmoPlayer.log")"
expect_contains "the log's command line" "$(head -n 1 <<< "$log")" "-stackTraceLogType None"
expect_contains "the log" "$log" "Customer chosen: Customer Otto"
expect_contains "the log" "$log" "Extensions: "
expect_contains "the log" "$log" "-> applicationDidFinishLaunching()"
# The extension names and the module address only with -verbose.
expect_lacks "the log" "$log" $'\nGL_'
expect_lacks "the log" "$log" "registered mono modules"
# A script's stack trace is the script frames under its line, the logging
# calls' own first.
expect_lacks "the log" "$log" "VelmoEngine.Debug:Log"
echo "the session left its frames, photo and log where the console says"
