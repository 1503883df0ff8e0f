# Shared by the tests of this folder: each check names what it found.
set -u

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# expect_contains <what> <text> <part>: the text holds the part.
expect_contains() {
    case "$2" in
        *"$3"*) ;;
        *) fail "$1: \"$3\" missing from:"$'\n'"$2" ;;
    esac
}

# expect_lacks <what> <text> <part>: the text does not hold the part.
expect_lacks() {
    case "$2" in
        *"$3"*) fail "$1: \"$3\" found in:"$'\n'"$2" ;;
    esac
}

# stand_in_build <build folder> <work folder>: a fresh <work folder>/build
# whose player and data are those of the real build, so a run of scripts/play
# there writes its pictures and log into the work folder.
stand_in_build() {
    rm -rf "$2"
    mkdir -p "$2/build"
    local part
    for part in Classes GameData SampleData; do
        ln -s "$1/$part" "$2/build/$part"
    done
}
