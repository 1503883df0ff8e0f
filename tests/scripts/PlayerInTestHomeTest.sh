#!/usr/bin/env bash
# A player run under CTest writes into the test's own home, never the user's:
# HOME and XDG_DATA_HOME point into a fresh folder under the homes folder, not
# at the account's home, and the sample's picture, preferences and analytics
# outbox land there, the picture being of what the sample shows. The home's path goes to <record> for
# TestHome.TheTestsHomeIsGoneAfterwards.
#   PlayerInTestHomeTest.sh <player> <sample data folder> <homes folder> <record>
source "$(dirname "$0")/checks.sh"
player="$1"
data="$2"
homes="$3"
record="$4"

case "$HOME" in
    "$homes"/home.*/home) ;;
    *) fail "HOME is $HOME, not a test home under $homes" ;;
esac
account_home="$(getent passwd "$(id -u)" | cut -d: -f6)"
[ "$HOME" != "$account_home" ] || fail "HOME is the account's home $account_home"
[ "${XDG_DATA_HOME:-}" = "$HOME/.local/share" ] || fail "XDG_DATA_HOME is ${XDG_DATA_HOME:-unset}"
[ -z "$(ls -A "$HOME")" ] || fail "the test's home is not fresh: $(ls -A "$HOME")"
mkdir -p "$(dirname "$record")"
echo "$HOME" > "$record"

# After 2 s of game time the sample's plug-in behaviour saves a picture of its view to the album.
output="$("$player" -dataFolder "$data" -frames 75 -captureFramerate 30 2>&1)" \
    || fail "the player exited with $?:"$'\n'"$output"
library="$HOME/.local/share/velmo3d"
for written in "Saved Photos/IMG_1.png" "Preferences/com.velmo.salon.sample.plist" "Analytics/attribution-outbox.jsonl"; do
    [ -f "$library/$written" ] || fail "the run wrote no $written into the test's home:"$'\n'"$(find "$HOME")"
done
# The picture is of what the sample shows, not a flat square.
summary="$(png_summary "$library/Saved Photos/IMG_1.png")" || fail "the saved picture does not decode"
read -r size colours <<< "$summary"
[ "$size" = 256x192 ] || fail "the saved picture is $size, not the view's 256x192"
[ "$colours" -ge 16 ] || fail "the saved picture has $colours colours: not a picture of the view"
echo "the player wrote into $HOME"
