#!/usr/bin/env bash
# The home TestHome.ThePlayerWritesIntoTheTestsOwnHome ran in (its path in
# <record>) was removed with everything the player wrote there.
#   TestHomeGoneTest.sh <record>
source "$(dirname "$0")/checks.sh"
[ -s "$1" ] || fail "no home recorded in $1"
home="$(cat "$1")"
[ ! -e "$home" ] || fail "the test's home $home is still there: $(find "$home" | head -n 20)"
[ ! -e "$(dirname "$home")" ] || fail "the test's folder $(dirname "$home") is still there"
echo "$home is gone"
