#!/usr/bin/env bash
# Runs the store inside a temporary root: ZUZUZOZO_ROOT and ZUZUZOZO_APP_DIR
# point every system path of the programs there, so nothing on this machine's
# package state changes.
#
#   run-local.sh [BUILD_DIR] [--demo]
#
# Starts the sample store server, a private system bus (with the bus policy we
# ship) and the system service on it; the service's first sync fills the
# catalogue from the server, and a few rows and table counts are shown. Runs
# until Ctrl-C; with --demo it stops by itself once the sync has been shown.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD

BUILD_DIR=build
DEMO=0
for arg in "$@"; do
    case "$arg" in
        --demo) DEMO=1 ;;
        -*) echo "unknown option: $arg" >&2; exit 2 ;;
        *) BUILD_DIR=$arg ;;
    esac
done

if [ ! -d "$BUILD_DIR" ]; then
    echo "run-local.sh: no build in $BUILD_DIR; build first with: bash scripts/build.sh" >&2
    echo "(or run bash scripts/run.sh, which installs what is missing, builds and runs)" >&2
    exit 1
fi
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
# Debian's python3, whatever comes first on PATH.
PYTHON=/usr/bin/python3

WORK=$(mktemp -d /tmp/zuzuzozo-run.XXXXXX)
export ZUZUZOZO_ROOT=$WORK/root ZUZUZOZO_APP_DIR=$WORK/root/app
PIDS=()

cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

built() {
    find "$BUILD_DIR" -type f -name "$1" -perm -u+x | head -n 1
}

# The temporary root: dpkg and apt directories, the application directory.
setup_root() {
    local d
    for d in app/data var/lock var/log/apt var/lib/dpkg/info var/lib/dpkg/updates \
             var/lib/dpkg/triggers var/lib/apt/lists/partial var/cache/apt/archives/partial \
             etc/apt/preferences.d etc/apt/sources.list.d etc/apt/trusted.gpg.d etc/zuzuzozo; do
        mkdir -p "$ZUZUZOZO_ROOT/$d"
    done
    : >"$ZUZUZOZO_ROOT/var/lib/dpkg/status"
    : >"$ZUZUZOZO_ROOT/var/lib/dpkg/available"
    echo "Temporary root: $ZUZUZOZO_ROOT"
}

# The sample store server on a free port; writes ServerConfig.ini into the
# application directory. Sets SERVER_URL and REPO_URL.
start_sample_server() {
    local builder log=$WORK/sample-server.log ready=""
    builder=$(built zz-catalogue-builder)
    # The data built with the tree; the server builds it first when missing.
    echo "Starting the sample store server (the first start after a build may take a minute)"
    ZZ_CATALOGUE_BUILDER=$builder $PYTHON tools/sample-server/server.py --port 0 \
        --write-config "$ZUZUZOZO_APP_DIR" --sample-data "$BUILD_DIR/sample-data" \
        >"$log" 2>"$WORK/sample-server.err" &
    PIDS+=($!)
    for _ in $(seq 1 3000); do
        ready=$(grep -m1 '^READY ' "$log" || true)
        [ -n "$ready" ] && break
        kill -0 "${PIDS[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$ready" ]; then
        echo "the sample store server did not start:" >&2
        cat "$WORK/sample-server.err" >&2
        exit 1
    fi
    SERVER_URL=$($PYTHON -c 'import json,sys; print(json.loads(sys.argv[1][6:])["baseUrl"])' "$ready")
    REPO_URL=$($PYTHON -c 'import json,sys; print(json.loads(sys.argv[1][6:])["repoUrl"])' "$ready")
    echo "Sample store server: $SERVER_URL"
}

# A private dbus-daemon standing in for the system bus, with the default-deny
# policy of a system bus and our shipped policy.
start_private_bus() {
    local socket=$WORK/bus.sock conf=$WORK/bus.conf
    cat >"$conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <include>$SRC/dist/org.polkit.vamzuzuzozo.conf</include>
</busconfig>
EOF
    dbus-daemon --config-file="$conf" --fork --nopidfile --nosyslog --print-pid=3 3>"$WORK/bus.pid"
    PIDS+=("$(cat "$WORK/bus.pid")")
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$socket
    echo "Private system bus: $DBUS_SYSTEM_BUS_ADDRESS"
}

# ---- The system service -------------------------------------------------
# Its scripts and token configuration, apt inside the root with the sample
# repository as the store's source, then the service itself (log in
# $WORK/service.log). Sets SERVICE_PID.
start_service() {
    local service arch
    service=$(built zuzuzozo-service)
    if [ -z "$service" ]; then
        echo "zuzuzozo-service is not built in $BUILD_DIR" >&2
        exit 1
    fi
    cp dist/app_data_unpack.sh dist/aptupdate.sh "$ZUZUZOZO_APP_DIR/"
    # The service creates the schema itself; the database tool only lists it.
    local dbinit
    dbinit=$(built zuzuzozo-dbinit)
    [ -n "$dbinit" ] && "$dbinit" "$ZUZUZOZO_APP_DIR" >/dev/null 2>&1 || true
    sh dist/gen-service-config.sh "$ZUZUZOZO_ROOT/etc/zuzuzozo/service.conf" \
        "$ZUZUZOZO_ROOT/etc/zuzuzozo/client.conf" >/dev/null

    local r=$ZUZUZOZO_ROOT
    arch=$(dpkg --print-architecture)
    echo "$arch" >"$r/var/lib/dpkg/arch"
    cat >"$r/etc/apt/apt.conf" <<EOF
Dir "$r/";
Dir::State "$r/var/lib/apt/";
Dir::State::lists "$r/var/lib/apt/lists/";
Dir::State::status "$r/var/lib/dpkg/status";
Dir::Cache "$r/var/cache/apt/";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
Dir::Etc "$r/etc/apt/";
Dir::Log "$r/var/log/apt/";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Sandbox::User "root";
EOF
    if [ -n "$REPO_URL" ]; then
        echo "deb [trusted=yes] $REPO_URL ./" >"$r/etc/apt/sources.list.d/pril-zuzuzozo.list"
    fi
    printf 'Package: *\nPin: release o=Debian\nPin-Priority: 500\n' >"$r/etc/apt/preferences.d/99priority"

    ZUZUZOZO_TEST_LOCAL_DELAY_MS=${ZUZUZOZO_TEST_LOCAL_DELAY_MS:-1000} \
        "$service" -v >"$WORK/service.log" 2>&1 &
    SERVICE_PID=$!
    PIDS+=("$SERVICE_PID")
    echo "zuzuzozo-service started (pid $SERVICE_PID, log $WORK/service.log)"
}

# Waits for the first sync and shows what it brought.
show_first_sync() {
    local app=$ZUZUZOZO_APP_DIR
    for _ in $(seq 1 300); do
        [ -s "$app/ver.txt" ] && break
        if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
            echo "the service ended:" >&2
            tail -n 30 "$WORK/service.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    if [ ! -s "$app/ver.txt" ]; then
        echo "no data arrived within 30 s; service log:" >&2
        tail -n 30 "$WORK/service.log" >&2
        exit 1
    fi
    sleep 1 # the picture archive comes on the side
    $PYTHON - "$app" <<'EOF'
import os, sqlite3, sys
app = sys.argv[1]
def db(name):
    return sqlite3.connect("file:%s?mode=ro" % os.path.join(app, name), uri=True)
print("Data version (ver.txt):", open(os.path.join(app, "ver.txt")).read())
counts = [("dudodavudevozu2.db", "isoftware"), ("dudodavudevozu3.db", "vam_software_category"),
          ("drivecenter2.db", "drive_info"), ("dudodavudevozu.db", "vam_installed_software"),
          ("drivecenter.db", "vam_installed_drive")]
for name, table in counts:
    print("  %-24s %-24s %5d rows" % (name, table, db(name).execute("select count(1) from %s" % table).fetchone()[0]))
print("A few catalogue rows:")
for row in db("dudodavudevozu2.db").execute("select software, cversion, title from isoftware order by id limit 5"):
    print("  %-18s %-10s %s" % row)
pictures = os.path.join(app, "data", "images")
print("Pictures:", sum(len(f) for _, _, f in os.walk(pictures)) if os.path.isdir(pictures) else 0)
EOF
    if [ -f "$ZUZUZOZO_ROOT/etc/apt/preferences.d/100zuzuzozo" ]; then
        echo "Pinning file:"; sed 's/^/  /' "$ZUZUZOZO_ROOT/etc/apt/preferences.d/100zuzuzozo"
    fi
}
# -------------------------------------------------------------------------

setup_root
start_sample_server
start_private_bus
start_service
show_first_sync

if [ "$DEMO" = 1 ]; then
    echo "Demo done."
    exit 0
fi
echo "Running; press Ctrl-C to stop."
wait "$SERVICE_PID"
