#!/usr/bin/env bash
# Builds the store's Debian package zeb-zuzuzozo from the built programs.
#   scripts/build-deb.sh VERSION OUTDIR
# Prints the path of the package. By default the programs are built for the
# package in a tree of their own, ${ZZ_DEB_BUILD_DIR:-build-deb}, with the
# flags of dpkg-buildflags (hardening included), and brought up to date at
# every call. ZZ_BUILD_DIR names another tree whose programs are packaged as
# they are (built there when missing): tests and the run command package
# their own build. The client pril-zuzuzozo is packaged when the tree builds
# it, with the modules it loads (modules/apt-engine.so and modules/network.so
# beside it); ZZ_DEB_CLIENT names another program to package in its place
# (its modules are packaged when they lie beside it).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: scripts/build-deb.sh VERSION OUTDIR" >&2
    exit 2
fi
version=$1
mkdir -p "$2"
outdir=$(cd "$2" && pwd)
cd "$(dirname "$0")/.."
if ! [[ "$version" =~ ^([0-9]+:)?[0-9][A-Za-z0-9.+~-]*$ ]]; then
    echo "build-deb: not a Debian version: $version" >&2
    exit 2
fi
if [ -n "${ZZ_BUILD_DIR:-}" ]; then
    build_dir=$ZZ_BUILD_DIR
    package_build=0
else
    build_dir=${ZZ_DEB_BUILD_DIR:-build-deb}
    package_build=1
fi
appdir=/opt/apps/pril-zuzuzozo
dist=dist/debian

service=$build_dir/service/zuzuzozo-service
updater=$build_dir/updater/pril-zuzuzozo-updater
client=${ZZ_DEB_CLIENT:-$build_dir/client/shell/pril-zuzuzozo}
modules_dir=$(dirname "$client")/modules

# Configures a tree of the programs alone. A package build takes Debian's
# compiler and linker flags, with every hardening feature.
configure_tree() {
    local type=${ZZ_BUILD_TYPE:-Release}
    if [ "$package_build" = 1 ]; then
        eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
        CXXFLAGS="$CXXFLAGS $CPPFLAGS"
        type=None
    fi
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DZZ_BUILD_TESTS=OFF -DZZ_BUILD_BENCH=OFF >&2
}

build_programs() {
    # The work tree's own compiler cache, as build.sh uses it.
    export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
    [ -f "$build_dir/build.ninja" ] || configure_tree
    local targets=(zuzuzozo-service pril-zuzuzozo-updater)
    if ninja -C "$build_dir" -t targets all 2>/dev/null | grep -q '^pril-zuzuzozo:'; then
        targets+=(pril-zuzuzozo)
    fi
    cmake --build "$build_dir" --target "${targets[@]}" >&2
}
if [ "$package_build" = 1 ] || [ ! -x "$service" ] || [ ! -x "$updater" ] \
    || { [ -z "${ZZ_DEB_CLIENT:-}" ] && [ ! -x "$client" ]; }; then
    build_programs
fi
programs=("$service" "$updater")
if [ -x "$client" ]; then
    programs+=("$client")
else
    echo "build-deb: no client program in $build_dir; packaging without it" >&2
fi

work=$(mktemp -d)
partial=""
trap 'rm -rf "$work" ${partial:+"$partial"}' EXIT
stage=$work/stage
umask 022

# The service keeps its comment and search-log databases and the pictures in
# data/ of the application directory.
install -d "$stage$appdir/data" "$stage/etc/zuzuzozo" "$stage/DEBIAN"
for program in "${programs[@]}"; do
    target="$stage$appdir/$(basename "$program")"
    [ "$program" = "$client" ] && target=$stage$appdir/pril-zuzuzozo
    install -m 0755 "$program" "$target"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$target"
done
# The client loads its package engine (libapt-pkg) from modules/ beside it
# once its window is up, and its network module (QtNetwork) with its first
# request; without them it installs nothing and reaches no server.
packaged_modules=()
for module in apt-engine.so network.so; do
    [ -x "$client" ] || break
    if [ ! -f "$modules_dir/$module" ]; then
        echo "build-deb: no $module beside $client; the packaged client lacks it" >&2
        continue
    fi
    install -D -m 0644 "$modules_dir/$module" "$stage$appdir/modules/$module"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage$appdir/modules/$module"
    packaged_modules+=("stage$appdir/modules/$module")
done
for script in apt-get-bash.py aptfix.sh aptupdate.sh app_data_unpack.sh app_data_unpack.py shortcut.sh \
              rmshortcut.sh gen-service-config.sh; do
    install -m 0755 "dist/$script" "$stage$appdir/$script"
done
# The programs read the server addresses beside them; the file itself is a
# configuration file, so that an update keeps the administrator's edits.
install -m 0644 "$dist/ServerConfig.ini" "$stage/etc/zuzuzozo/ServerConfig.ini"
ln -s /etc/zuzuzozo/ServerConfig.ini "$stage$appdir/ServerConfig.ini"

install -D -m 0644 dist/org.polkit.vamzuzuzozo.conf \
    "$stage/usr/share/dbus-1/system.d/org.polkit.vamzuzuzozo.conf"
install -D -m 0644 dist/org.polkit.vamzuzuzozo.policy \
    "$stage/usr/share/polkit-1/actions/org.polkit.vamzuzuzozo.policy"
install -D -m 0644 dist/zuzuzozo-service.service "$stage/lib/systemd/system/zuzuzozo-service.service"
install -D -m 0644 "$dist/pril-zuzuzozo.desktop" "$stage/usr/share/applications/pril-zuzuzozo.desktop"
install -D -m 0644 dist/org.pril.gschema.xml "$stage/usr/share/glib-2.0/schemas/org.pril.gschema.xml"
install -D -m 0644 updater/resources/img/logo.png \
    "$stage/usr/share/icons/hicolor/128x128/apps/pril-zuzuzozo.png"
install -D -m 0644 "$dist/copyright" "$stage/usr/share/doc/zeb-zuzuzozo/copyright"
install -D -m 0644 "$dist/lintian-overrides" "$stage/usr/share/lintian/overrides/zeb-zuzuzozo"
{
    echo "zeb-zuzuzozo ($version) stable; urgency=medium"
    echo
    echo "  * Store release $version."
    echo
    echo " -- Zuzuzozo Store Team <store@zuzuzozo.invalid>  $(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(date +%s)}")"
} | gzip -9n >"$stage/usr/share/doc/zeb-zuzuzozo/changelog.Debian.gz"
chmod 0644 "$stage/usr/share/doc/zeb-zuzuzozo/changelog.Debian.gz"

for script in postinst prerm postrm; do
    install -m 0755 "$dist/$script" "$stage/DEBIAN/$script"
done
# The store's apt source (/etc/apt/sources.list.d/pril-zuzuzozo.list) is
# the administrator's to write, as every choice of sources is: the package
# neither ships nor removes it.
echo /etc/zuzuzozo/ServerConfig.ini >"$stage/DEBIAN/conffiles"

# Shared-library dependencies, as dpkg-shlibdeps finds them.
mkdir -p "$work/debian"
printf 'Source: zeb-zuzuzozo\n\nPackage: zeb-zuzuzozo\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -xzeb-zuzuzozo stage"$appdir"/pril-zuzuzozo-updater \
             stage"$appdir"/zuzuzozo-service $( [ -x "$stage$appdir/pril-zuzuzozo" ] && echo stage"$appdir"/pril-zuzuzozo ) \
             "${packaged_modules[@]}" \
             2>/dev/null | sed -n 's/^shlibs:Depends=//p')
# Loaded at run time, so no library names them: the SQL driver of the
# databases, the X cursor library of Qt's platform plugin, GIO for the
# client's desktop setting and a font for the Chinese texts of the windows.
# The platform plugin and the image formats come with libqt5gui5, the schema
# is compiled by libglib2.0-0's trigger, TLS comes with libqt5network5's
# libssl3.
depends="${shlibs:+$shlibs, }libqt5sql5-sqlite, libxcursor1, libglib2.0-0, python3, pkexec, dbus"
depends="$depends, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei"

(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z \
    | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/md5sums" "$stage/DEBIAN/conffiles"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
arch=$(dpkg --print-architecture)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" "$dist/control.in" >"$stage/DEBIAN/control"

deb="$outdir/zeb-zuzuzozo_${version#*:}_$arch.deb"
# Written under a name no reader takes and renamed once whole: a stop or a
# failure meanwhile leaves no cut package under the package's name, which
# the run would install at every later start.
partial="$outdir/.${deb##*/}.$$.partial"
# dpkg-deb's own temporary files go with the work directory, also when a
# stop ends it halfway.
TMPDIR=$work dpkg-deb --root-owner-group -Zxz -b "$stage" "$partial" >&2
mv -f "$partial" "$deb"
partial=""
echo "$deb"
