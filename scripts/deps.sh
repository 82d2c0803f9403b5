#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. A quick no-op when everything is present.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache python3
    qtbase5-dev qttools5-dev qttools5-dev-tools libqt5x11extras5-dev libqt5sql5-sqlite
    libapt-pkg-dev libpng-dev libjpeg-dev libgsettings-qt-dev libglib2.0-dev libglib2.0-bin libx11-dev
    dbus-daemon python3-dbusmock xvfb xauth x11-apps imagemagick fonts-wqy-microhei
    dpkg-dev apt-utils gpg gpg-agent iproute2 util-linux procps
    qttranslations5-l10n openbox xdotool x11-utils xterm
    lintian
)
if [ "${ZZ_WITH_FUZZ:-0}" = 1 ]; then
    PACKAGES+=(clang libclang-rt-14-dev)
fi

# One query for all: a query per package costs about a second in all, on
# every run of the store.
declare -A installed=()
while IFS=$'\t' read -r name status; do
    [[ "$status" == ii* ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "deps.sh: must run as root to install packages" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get -q -y -o DPkg::Lock::Timeout=600 install --no-install-recommends "${missing[@]}"
