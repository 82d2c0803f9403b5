#!/bin/sh
# Puts the contents of a data archive of the store server in place with the
# program beside this script (app_data_unpack.py, which says how), run
# isolated: neither the working directory nor the environment's paths come
# on its import path.
#
#   app_data_unpack.sh APPDIR/ ARCHIVE
#
# Exit code 0 on success, 1 when refused or failed, 2 on wrong usage.
set -eu

if [ "$#" -ne 2 ]; then
    echo "usage: $0 APPDIR/ ARCHIVE" >&2
    exit 2
fi

exec /usr/bin/python3 -I "$(dirname -- "$0")/app_data_unpack.py" "$1" "$2"
