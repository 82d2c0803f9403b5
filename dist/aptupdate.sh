#!/bin/sh
# Refreshes apt's package lists as root, with apt's own checks (signatures,
# trusted sources); takes no arguments. Exit code: apt-get's.
#
# When ZUZUZOZO_ROOT is set (a test or development root), only the apt
# configuration of that root is used: APT_CONFIG when it points inside the
# root, else ROOT/etc/apt/apt.conf; without either nothing is refreshed, so
# such a run never touches this machine's own package lists.
set -u
export LC_ALL=C

root=${ZUZUZOZO_ROOT:-}
if [ -n "$root" ]; then
    case "${APT_CONFIG:-}" in
        "$root"/*) ;;
        *)
            if [ -f "$root/etc/apt/apt.conf" ]; then
                APT_CONFIG="$root/etc/apt/apt.conf"
                export APT_CONFIG
            else
                echo "aptupdate: no apt configuration under $root; nothing refreshed" >&2
                exit 1
            fi
            ;;
    esac
fi

exec apt-get -q -o DPkg::Lock::Timeout=60 update </dev/null
