# Shared by scripts/run and scripts/play: reads the wrapper's own arguments,
# so a command line it refuses is refused before the build and before
# anything is touched. Sets PLAY_MODE (session, game or sample),
# PLAY_WINDOW (0 or 1), PLAY_HELP (0 or 1) and PLAY_USER_ARGS (the player's
# arguments, in their order).

# read_play_arguments <argument>...: exits with status 2 and a line naming
# what it refused when the arguments ask for two modes at once.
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
    if [ "$PLAY_WINDOW" = 1 ] && [ "$PLAY_MODE" = session ]; then
        play_refused "--session plays headless; --window alone plays the game in a window"
    fi
    [ -n "$PLAY_MODE" ] || PLAY_MODE=session
    return 0
}

play_refused() {
    echo "./scripts/run refused its command line: $1 (./scripts/run --help lists the modes)" >&2
    exit 2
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
