# Shared by scripts/run and scripts/play: reads the wrapper's own arguments,
# so a command line it refuses is refused before the build and before
# anything is touched. Sets PLAY_MODE (session, game or sample),
# PLAY_WINDOW (0 or 1), PLAY_HELP (0 or 1) and PLAY_USER_ARGS (the player's
# arguments, in their order).

# read_play_arguments <argument>...: exits with status 2 and a line naming
# what it refused: two modes at once, --window without a display, an
# argument no player option takes, an option without its value.
read_play_arguments() {
    PLAY_MODE=""
    PLAY_WINDOW=0
    PLAY_HELP=0
    PLAY_USER_ARGS=()
    local arg
    for arg in "$@"; do
        case "$arg" in
            -h | -help | --help) PLAY_HELP=1 ;;
            --session | --game | --sample)
                if [ -n "$PLAY_MODE" ] && [ "$PLAY_MODE" != "${arg#--}" ]; then
                    play_refused "--$PLAY_MODE and $arg are two modes; give one of them"
                fi
                PLAY_MODE="${arg#--}"
                ;;
            --window | -window) PLAY_WINDOW=1 ;;
            *) PLAY_USER_ARGS+=("$arg") ;;
        esac
    done
    [ "$PLAY_HELP" = 1 ] && return 0
    if [ "$PLAY_WINDOW" = 1 ] && [ "$PLAY_MODE" = session ]; then
        play_refused "--session plays headless; --window alone plays the game in a window"
    fi
    if [ "$PLAY_WINDOW" = 1 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        play_refused "--window needs a display and neither DISPLAY nor WAYLAND_DISPLAY is set;" \
                     "\"xvfb-run ./scripts/run --window\" gives it a virtual one, and ./scripts/run alone plays the session headless"
    fi
    [ -n "$PLAY_MODE" ] || PLAY_MODE=session
    check_player_options
    return 0
}

play_refused() {
    echo "./scripts/run refused its command line: $* (./scripts/run --help lists the modes and the player's options)" >&2
    exit 2
}

# The player's options as its own table names them (kOptionSpecs in
# Classes/main.cpp), read from the source so they are known before the
# player is built: "<name> <value form, or - for a switch> <player|engine>"
# a line. The help options are the wrapper's.
player_option_table() {
    local entry name value owner
    while IFS= read -r entry; do
        [[ "$entry" =~ \.name\ =\ \"([^\"]+)\" ]] || continue
        name="${BASH_REMATCH[1]}"
        value=-
        [[ "$entry" =~ \.value\ =\ \"(([^\"\\]|\\.)*)\" ]] && value="${BASH_REMATCH[1]//\\\"/\"}"
        owner=player
        [[ "$entry" =~ \.engine\ =\ true ]] && owner=engine
        printf '%s %s %s\n' "$name" "${value// /_}" "$owner"
    done < <(sed -n '/^const OptionSpec kOptionSpecs\[\] = {/,/^};/p' "$ROOT/Classes/main.cpp" | tr '\n' ' ' |
             grep -oE '\{\.name = "[^"]+"[^}]*\}')
}

# check_player_options: PLAY_USER_ARGS read as the player reads them, with
# its table: the player's options as "-name" or "--name" in their case, the
# engine's as "-name" in any case, each value option followed by its value.
# What a player would refuse for its form is refused here (the values
# themselves are the player's to judge, once it is built).
check_player_options() {
    local -A player_value=() engine_value=()
    local name value owner
    while read -r name value owner; do
        if [ "$owner" = engine ]; then
            engine_value["${name,,}"]="$value"
        else
            player_value["$name"]="$value"
        fi
    done < <(player_option_table)
    [ "${#player_value[@]}" -gt 0 ] || return 0 # no table to read: the player judges alone
    local i=0 count="${#PLAY_USER_ARGS[@]}" arg form
    while [ "$i" -lt "$count" ]; do
        arg="${PLAY_USER_ARGS[i]}"
        form=""
        if [[ "$arg" == --?* ]]; then
            form="${player_value["${arg#--}"]:-}"
        elif [[ "$arg" == -?* ]]; then
            name="${arg#-}"
            form="${player_value["$name"]:-${engine_value["${name,,}"]:-}}"
        fi
        case "$arg" in
            -checkArguments | --checkArguments)
                play_refused "$arg is how the wrapper has the player check a command line; a run never plays with it" ;;
        esac
        if [ -z "$form" ]; then
            case "$arg" in
                -*) play_refused "no player has the option \"$arg\"" ;;
                *) play_refused "the argument \"$arg\" belongs to no option" ;;
            esac
        fi
        if [ "$form" != - ]; then
            [ $(( i + 1 )) -lt "$count" ] || play_refused "$arg needs a value ${form//_/ }"
            i=$(( i + 1 ))
        fi
        i=$(( i + 1 ))
    done
}

# play_usage: the wrapper's usage, modes and environment.
play_usage() {
    cat <<'EOF'
Usage: ./scripts/run [--session | --game | --sample | --window | --sample --window] [<player option>...]

Installs the missing Debian packages, builds what the run plays into build/ and plays it;
the player's whole output goes to VelmoPlayer.log in the mode's folder under build/.

Modes (one at a time):
  --session   the default: the game's session headless, 3100 frames at 320x240, seeded, its clock
              pinned (start, a customer's card, the comb and the colour tool over the hair, the
              tray's clip, a photo, finish); its listed frames and the last go to build/Session/
  --game      the game headless from its loader, 780 frames (13 s of the game): start, a card,
              and the salon seats the chosen customer; its last frame goes to build/Game/
  --sample    the engine sample headless, 240 frames (4 s), replaying its touch script; its last
              frame goes to build/Sample/
  --window    the game in a window (with --sample: the sample), played with the mouse until it
              is closed; needs a display (xvfb-run ./scripts/run --window gives a virtual one);
              only the log goes to build/Window/ unless -screenshot names a picture
  -h, --help  this text, then the player's options (once it is built)

Any other argument goes to the player after the mode's own, the last of each counting:
-frames 300, -firstScene 2 (the salon; 1 the menu), -touchScript <file> in place of the mode's
touches, -screenshot <file.png> ... The first line says what is played. A command line that the
wrapper or the player refuses stops with status 2 and the reason before anything is announced,
written or deleted.

Environment:
  VELMO_RUN_TIME=<seconds>  --game, --sample and --window stop after that many seconds of the clock
  VELMO_BUILD_DIR=<folder>  the build folder (default build/)

Besides build/, a run writes the game's photos, preferences and analytics outbox into the user's
data folder: $XDG_DATA_HOME/velmo3d when XDG_DATA_HOME is an absolute path, else
~/.local/share/velmo3d (scripts/README.md).
EOF
}

# play_user_value <option>: the value the player takes for -<option> (or
# --<option>) from PLAY_USER_ARGS, the last one given as the player reads
# them; nothing when none is given.
play_user_value() {
    local i value=""
    for (( i = 0; i + 1 < ${#PLAY_USER_ARGS[@]}; ++i )); do
        case "${PLAY_USER_ARGS[i]}" in
            "-$1" | "--$1")
                value="${PLAY_USER_ARGS[i + 1]}"
                i=$(( i + 1 ))
                ;;
        esac
    done
    printf '%s' "$value"
}
