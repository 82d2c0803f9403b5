#!/bin/sh
# Puts a launcher of an installed application on a user's desktop.
#   shortcut.sh USER NAME DESKTOP-FILE DESKTOP-DIR
# USER the desktop user, NAME the launcher's file name, the entry's
# desktop-file ID ("app.desktop"), DESKTOP-FILE the application's desktop
# entry (".../applications/app.desktop"),
# DESKTOP-DIR the user's desktop directory. Started as root, the copy is
# made with the user's own rights, so the desktop directory cannot lead it
# anywhere the user may not write.
#
# The launcher is a copy of the entry whose [Desktop Entry] group says, in
# its key X-Zuzuzozo-Entry, which file it was made from: the package that
# lists that file made it. A launcher of that name that was made from
# another file, or that this script did not make at all (the user's own),
# stays as it is.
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
case $source in
    *'
'*) fail "not an application entry: $source" ;;
esac
case $dir in
    /*) ;;
    *) fail "desktop directory must be absolute" ;;
esac
[ -f "$source" ] || fail "no such entry: $source"

# Run as the user: $1 the entry, $2 the desktop directory, $3 the name. The
# copy is written beside the launcher and renamed onto it.
make='
set -eu
key=X-Zuzuzozo-Entry
launcher=$2/$3
if [ -e "$launcher" ] || [ -L "$launcher" ]; then
    made=
    if [ -f "$launcher" ] && [ ! -L "$launcher" ]; then
        made=$(head -c 1048576 -- "$launcher" | KEY="$key=" awk "
            /^\\[/ { group = (\$0 == \"[Desktop Entry]\") }
            group && index(\$0, ENVIRON[\"KEY\"]) == 1 { n++; value = substr(\$0, length(ENVIRON[\"KEY\"]) + 1) }
            END { if (n == 1) print value }")
    fi
    if [ "$made" != "$1" ]; then
        echo "shortcut.sh: $launcher was not made from $1, left as it is" >&2
        exit 0
    fi
fi
copy=$(mktemp -- "$2/.$3.XXXXXX")
if ! LINE="$key=$1" KEY="$key=" awk "
        index(\$0, ENVIRON[\"KEY\"]) == 1 { next }
        { print }
        \$0 == \"[Desktop Entry]\" && !done { print ENVIRON[\"LINE\"]; done = 1 }
        END { exit !done }" "$1" >"$copy" ||
    ! chmod 0755 -- "$copy" || ! mv -f -- "$copy" "$launcher"; then
    rm -f -- "$copy"
    echo "shortcut.sh: no launcher made of $1" >&2
    exit 1
fi
'

if [ "$(id -u)" -eq 0 ] && [ "$(id -un)" != "$user" ]; then
    uid=$(id -u -- "$user") || fail "unknown user"
    gid=$(id -g -- "$user")
    exec setpriv --reuid="$uid" --regid="$gid" --init-groups -- sh -c "$make" shortcut "$source" "$dir" "$name"
fi
exec sh -c "$make" shortcut "$source" "$dir" "$name"
