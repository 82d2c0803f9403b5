#!/bin/sh
# Removes the desktop launcher that shortcut.sh made.
#   rmshortcut.sh USER NAME DESKTOP-DIR
# Started as root, the removal is made with the user's own rights.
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

if [ "$(id -u)" -eq 0 ] && [ "$(id -un)" != "$user" ]; then
    uid=$(id -u -- "$user") || fail "unknown user"
    gid=$(id -g -- "$user")
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups -- rm -f -- "$dir/$name"
fi
rm -f -- "$dir/$name"
