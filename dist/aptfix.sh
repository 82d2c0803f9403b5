#!/bin/sh
# Repairs a broken package system as root: lets dpkg finish the work it was
# interrupted in, then lets apt complete missing dependencies. Takes no
# arguments. apt's configuration (APT_CONFIG) is honoured, and so are the
# dpkg options it holds (DPkg::Options), so a repair of another root works.
set -u
export LC_ALL=C DEBIAN_FRONTEND=noninteractive APT_LISTCHANGES_FRONTEND=none

# dpkg with the options apt would give it, one per line of apt-config's dump.
run_dpkg() {
    options=$(apt-config dump --format '%v%n' DPkg::Options 2>/dev/null)
    set -f
    old_ifs=$IFS
    IFS='
'
    # shellcheck disable=SC2086
    set -- $options "$@"
    IFS=$old_ifs
    set +f
    dpkg "$@"
}

status=0
run_dpkg --force-confdef --force-confold --configure -a </dev/null || status=$?
apt-get -y -q -o DPkg::Lock::Timeout=120 \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    -f install </dev/null || status=$?
if [ "$status" -ne 0 ]; then
    echo "aptfix: repair failed ($status)" >&2
fi
exit "$status"
