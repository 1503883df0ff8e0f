#!/usr/bin/env bash
# cmake/test-home runs a command in a fresh home and removes it afterwards,
# whatever the command did: its exit status passes through, and neither a
# failure, a read-only folder nor a terminating signal leaves the folder
# behind.
#   TestHomeLauncherTest.sh <launcher> <work folder>
source "$(dirname "$0")/checks.sh"
launcher="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"

# <case>|<command run in the home>|<expected status>
cases=(
    "success|touch \"\$HOME/written\"|0"
    "failure|mkdir -p \"\$XDG_DATA_HOME/velmo3d\" && exit 3|3"
    "read-only folder|mkdir -p \"\$HOME/locked/inner\" && touch \"\$HOME/locked/inner/f\" && chmod 0500 \"\$HOME/locked/inner\" \"\$HOME/locked\"|0"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name command expected <<< "$entry"
    parent="$work/$name"
    status=0
    "$launcher" "$parent" bash -c "echo \"\$HOME\" > \"$work/home-of-$name\"; $command" || status=$?
    [ "$status" = "$expected" ] || fail "$name: status $status, expected $expected"
    home="$(cat "$work/home-of-$name")"
    case "$home" in
        "$parent"/home.*/home) ;;
        *) fail "$name: the home $home is not a new folder under $parent" ;;
    esac
    [ ! -e "$home" ] || fail "$name: $home is left behind"
    leftovers="$(ls -A "$parent")"
    [ -z "$leftovers" ] || fail "$name: $parent still holds $leftovers"
done

# The folders a program derives from the environment are all inside the home,
# and the home starts empty.
env_report="$("$launcher" "$work/env" bash -c 'echo "$HOME|$XDG_DATA_HOME|$XDG_CONFIG_HOME|$XDG_CACHE_HOME|$XDG_STATE_HOME|$(ls -A "$HOME")"')"
IFS='|' read -r home data config cache state contents <<< "$env_report"
[ "$data" = "$home/.local/share" ] || fail "XDG_DATA_HOME is $data for the home $home"
[ "$config" = "$home/.config" ] || fail "XDG_CONFIG_HOME is $config for the home $home"
[ "$cache" = "$home/.cache" ] || fail "XDG_CACHE_HOME is $cache for the home $home"
[ "$state" = "$home/.local/state" ] || fail "XDG_STATE_HOME is $state for the home $home"
[ -z "$contents" ] || fail "the new home already holds $contents"

# A launcher told to stop removes the home before it goes.
# The command's own process is ended afterwards: it outlives the launcher.
"$launcher" "$work/stopped" bash -c "touch \"\$HOME/f\"; echo \$\$ > \"$work/pid-of-stopped\";
                                     echo \"\$HOME\" > \"$work/home-of-stopped\"; exec sleep 30" > /dev/null 2>&1 &
launched=$!
for _ in $(seq 1 200); do
    [ -s "$work/home-of-stopped" ] && break
    sleep 0.05
done
[ -s "$work/home-of-stopped" ] || fail "the stopped run never started"
kill -TERM "$launched"
status=0
wait "$launched" || status=$?
[ "$status" = 143 ] || fail "the stopped launcher exited with $status, expected 143 (SIGTERM)"
kill "$(cat "$work/pid-of-stopped")" 2> /dev/null || true
home="$(cat "$work/home-of-stopped")"
[ ! -e "$home" ] || fail "the stopped run left $home behind"

# Without a command nothing runs: status 125.
status=0
"$launcher" "$work/usage" 2> "$work/usage.txt" || status=$?
[ "$status" = 125 ] || fail "the launcher without a command exited with $status, expected 125"
expect_contains "the usage line" "$(cat "$work/usage.txt")" "usage: test-home"
echo "test-home: statuses, folders and removal as expected"
