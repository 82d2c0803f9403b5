#!/bin/sh
# Puts a launcher of an installed application on a user's desktop.
#   shortcut.sh USER NAME DESKTOP-FILE DESKTOP-DIR
# USER the desktop user, NAME the launcher's file name, the entry's
# desktop-file ID ("app.desktop"), DESKTOP-FILE the application's desktop
# entry (".../applications/app.desktop"),
# DESKTOP-DIR the user's desktop directory. Started as root, the copy is
# made with the user's own rights, so the desktop directory cannot lead it
# anywhere the user may not write.
set -eu

fail() { echo "shortcut.sh: $*" >&2; exit 1; }

[ $# -eq 4 ] || fail "usage: shortcut.sh USER NAME DESKTOP-FILE DESKTOP-DIR"
user=$1 name=$2 source=$3 dir=$4

case $name in
    */* | .* | *[!A-Za-z0-9._+@\ -]*) fail "bad launcher name" ;;
    ?*.desktop) ;;
    *) fail "bad launcher name" ;;
esac
# NAME is the entry's desktop-file ID: its path below the applications
# directory with "-" for "/" (an entry in a sub-folder counts as menus count it).
case $source in
    /*/applications/*) ;;
    *) fail "not an application entry: $source" ;;
esac
[ "$(printf '%s' "${source#*/applications/}" | tr / -)" = "$name" ] || fail "not the entry $name: $source"
case $dir in
    /*) ;;
    *) fail "desktop directory must be absolute" ;;
esac
[ -f "$source" ] || fail "no such entry: $source"

copy() {
    cp -f -- "$source" "$dir/$name" && chmod 0755 -- "$dir/$name"
}

if [ "$(id -u)" -eq 0 ] && [ "$(id -un)" != "$user" ]; then
    uid=$(id -u -- "$user") || fail "unknown user"
    gid=$(id -g -- "$user")
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups -- \
        sh -c 'cp -f -- "$1" "$2/$3" && chmod 0755 -- "$2/$3"' shortcut "$source" "$dir" "$name"
fi
copy
