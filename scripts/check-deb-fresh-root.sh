#!/usr/bin/env bash
# Installs the store package into a fresh Debian 12 root, as a new machine
# gets it, with --no-install-recommends, and checks what the programs load at
# run time there: shared libraries, Qt's SQL driver (the service creates its
# databases), the platform plugin and fonts (client and updater on an X
# display of this machine, a screenshot saved), the compiled GSettings schema.
#   scripts/check-deb-fresh-root.sh DEB [WORKDIR]
# Needs root, the network to this machine's Debian mirror and a few minutes
# (debootstrap); not part of the tests. Everything is written below WORKDIR
# (default: a new temporary directory, kept for inspection); the root is
# entered in a mount namespace of its own.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: scripts/check-deb-fresh-root.sh DEB [WORKDIR]" >&2; exit 2; }
deb=$(readlink -f "$1")
work=${2:-$(mktemp -d /tmp/zz-fresh-root.XXXXXX)}
mkdir -p "$work"
work=$(readlink -f "$work")
root=$work/root
say() { echo "== $*"; }

# The mirror this machine's own sources name.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)

if [ ! -x "$root/usr/bin/apt-get" ]; then
    say "debootstrap from $mirror into $root"
    (cd "$work" && apt-get -q -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= download debootstrap)
    dpkg -x "$work"/debootstrap_*.deb "$work/dbs"
    DEBOOTSTRAP_DIR=$work/dbs/usr/share/debootstrap "$work/dbs/usr/sbin/debootstrap" \
        --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
        || { tail -n 20 "$work/debootstrap.log"; exit 1; }
fi
cp "$deb" "$root/tmp/store.deb"

# An X display of this machine for the windows, its socket shared with the
# root. The programs run as root, so the server admits only the holders of a
# random cookie (the clients inside the root get a copy that only root reads).
xauth_file=$work/Xauthority
(umask 077 && { printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10'
                head -c 16 /dev/urandom; } >"$xauth_file")
install -m 0600 "$xauth_file" "$root/tmp/Xauthority"
exec 5< <(exec Xvfb -displayfd 1 -auth "$xauth_file" -screen 0 1280x800x24 -nolisten tcp 2>"$work/xvfb.log")
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
read -r -t 30 number <&5 || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
display=:$number

cat >"$root/tmp/inside.sh" <<'INSIDE'
set -u
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
say() { echo "== $*"; }
app=/opt/apps/pril-zuzuzozo
say "install with --no-install-recommends"
apt-get -q update >/dev/null
apt-get -q -y --no-install-recommends install /tmp/store.deb >/tmp/install.log 2>&1 \
    || { tail -n 30 /tmp/install.log; exit 1; }
grep -E '^(Setting up|Processing triggers)' /tmp/install.log | sed 's/^/   /' | tail -n 8
echo "   packages installed: $(dpkg-query -W | wc -l)"

say "shared libraries"
for program in zuzuzozo-service pril-zuzuzozo-updater pril-zuzuzozo; do
    [ -x "$app/$program" ] || { echo "   $program: not packaged"; continue; }
    missing=$(ldd "$app/$program" | grep 'not found' || true)
    echo "   $program: ${missing:-every library found}"
done

say "service: databases (Qt SQL driver) and bus name"
mkdir -p /run/dbus
dbus-daemon --system --fork --nopidfile --print-pid=3 3>/tmp/bus.pid
bus=$(cat /tmp/bus.pid)
"$app/zuzuzozo-service" -v >/tmp/service.log 2>&1 &
service=$!
# The bus and the service end with this script, however it ends.
trap 'kill "$service" "$bus" 2>/dev/null' EXIT
for _ in $(seq 100); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.polkit.vamzuzuzozo 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
done
if kill -0 "$service" 2>/dev/null; then echo "   running; bus name taken"; else echo "   ENDED: $(tail -n 3 /tmp/service.log)"; fi
ls -l "$app/data" | sed 's/^/   /'
grep -iE 'driver|does not open|no store server' /tmp/service.log | sort -u | head -n 5 | sed 's/^/   /'

say "GSettings schema compiled"
grep -c org.pril /usr/share/glib-2.0/schemas/gschemas.compiled | sed 's/^/   org.pril entries: /'

say "fonts for Chinese text"
fc-list :lang=zh family | sed 's/^/   /' | head -n 3

for program in pril-zuzuzozo pril-zuzuzozo-updater; do
    [ -x "$app/$program" ] || continue
    say "$program on the X display: plugins loaded"
    args=()
    [ "$program" = pril-zuzuzozo-updater ] && args=(1)
    mkdir -p /tmp/home-$program
    HOME=/tmp/home-$program QT_DEBUG_PLUGINS=1 timeout 40 "$app/$program" "${args[@]}" >/tmp/$program.log 2>&1 &
    echo $! >/tmp/$program.pid
done
# The client finds the server missing after three failed checks.
sleep 35
kill "$service" 2>/dev/null || true
for program in pril-zuzuzozo pril-zuzuzozo-updater; do
    [ -f /tmp/$program.log ] || continue
    echo "-- $program"
    grep -E 'loaded library|Cannot load|Could not|not found|failed' /tmp/$program.log | sort -u | head -n 12 | sed 's/^/   /'
done
INSIDE

say "entering the root"
DISPLAY=$display unshare -m bash -c '
    set -e
    r=$1
    mount --make-rprivate /
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount --rbind /sys "$r/sys"
    mkdir -p "$r/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
    chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DISPLAY="$DISPLAY" XAUTHORITY=/tmp/Xauthority \
        bash /tmp/inside.sh &
    inside=$!
    sleep 1
    wait "$inside"
' check "$root" &
checker=$!
# A screenshot while the windows are up (the inside script keeps them 35 s),
# late enough for the client to show that no server answers.
for _ in $(seq 600); do
    [ -f "$root/tmp/pril-zuzuzozo-updater.pid" ] || [ -f "$root/tmp/pril-zuzuzozo.pid" ] && break
    kill -0 "$checker" 2>/dev/null || break
    sleep 0.5
done
sleep 30
DISPLAY=$display XAUTHORITY=$xauth_file import -window root "$work/screen.png" 2>/dev/null && say "screenshot: $work/screen.png"
wait "$checker"
say "work directory kept: $work"
