#!/bin/sh
# Removes the desktop launcher that shortcut.sh made.
#   rmshortcut.sh USER NAME DESKTOP-DIR
# Started as root, the removal is made with the user's own rights. A file of
# that name that shortcut.sh did not make (no X-Zuzuzozo-Entry key in its
# [Desktop Entry] group: the user's own) stays. Which package's launcher it
# is, the caller has read from that key.
set -eu

fail() { echo "rmshortcut.sh: $*" >&2; exit 1; }

[ $# -eq 3 ] || fail "usage: rmshortcut.sh USER NAME DESKTOP-DIR"
user=$1 name=$2 dir=$3

case $name in
    */* | .* | *[!A-Za-z0-9._+@\ -]*) fail "bad launcher name" ;;
    ?*.desktop) ;;
    *) fail "bad launcher name" ;;
esac
case $dir in
    /*) ;;
    *) fail "desktop directory must be absolute" ;;
esac

# Run as the user: $1 the launcher.
remove='
set -eu
[ -f "$1" ] && [ ! -L "$1" ] || exit 0
if head -c 1048576 -- "$1" | KEY=X-Zuzuzozo-Entry= awk "
        /^\\[/ { group = (\$0 == \"[Desktop Entry]\") }
        group && index(\$0, ENVIRON[\"KEY\"]) == 1 { n++ }
        END { exit n != 1 }"; then
    rm -f -- "$1"
else
    echo "rmshortcut.sh: $1 was not made by shortcut.sh, left as it is" >&2
fi
'

if [ "$(id -u)" -eq 0 ] && [ "$(id -un)" != "$user" ]; then
    uid=$(id -u -- "$user") || fail "unknown user"
    gid=$(id -g -- "$user")
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups -- sh -c "$remove" rmshortcut "$dir/$name"
fi
exec sh -c "$remove" rmshortcut "$dir/$name"
