#!/usr/bin/env bash
# Installs the store's Debian package into a temporary root and runs its
# service there, the way a user's machine gets it, with nothing written
# outside that root:
#
#   run-local.sh [BUILD_DIR] [--demo]
#
# Builds the package zeb-zuzuzozo from BUILD_DIR (once per build of its
# programs), installs it with dpkg --root, points the installed store at the
# sample store server, and starts the installed service on a private system
# bus with the installed bus policy. Every apt and dpkg run of the root
# (package script, cache repair, list refresh) reads the root's apt
# configuration, which hands dpkg --root, so the machine's package database
# never changes. Two sample apps are installed at an older version than the
# sample repository holds, so the store has updates to offer. The first sync
# fills the catalogue and a few rows are shown. Runs until Ctrl-C, or stops with a message when the service or the
# sample server ends; with --demo it stops once the sync has been shown.
#
# ZZ_RUN_WORK names a directory made by the caller (run.sh), which then owns
# it and removes it; otherwise one is made in /tmp and removed at the end.
# ZZ_RUN_STORE_UPDATE=1 also builds a newer store package and has the sample
# server offer it as a store update.
set -eEuo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
. scripts/stopping.sh

# A step that fails says which command failed, and shows the end of the log
# of the part it was starting (STEP_LOG), whatever the command printed.
STEP_LOG=""
on_error() {
    echo "run-local.sh: \"$2\" failed (exit $1)" >&2
    if [ -n "$STEP_LOG" ] && [ -s "$STEP_LOG" ]; then
        echo "The last lines of $STEP_LOG:" >&2
        tail -n 20 "$STEP_LOG" >&2
    fi
}
trap 'status=$?; [ $BASH_SUBSHELL -gt 0 ] || on_error $status "$BASH_COMMAND"' ERR

BUILD_DIR=build
DEMO=0
for arg in "$@"; do
    case "$arg" in
        --demo) DEMO=1 ;;
        -*) echo "unknown option: $arg" >&2; exit 2 ;;
        *) BUILD_DIR=$arg ;;
    esac
done

if [ "$(id -u)" != 0 ]; then
    echo "run-local.sh: run it as root. The store's service is a root service, and the" >&2
    echo "run installs the store's package with dpkg and apps with apt as root (inside a" >&2
    echo "temporary root). Nothing was started." >&2
    exit 1
fi
if [ ! -d "$BUILD_DIR" ]; then
    echo "run-local.sh: no build in $BUILD_DIR; build first with: bash scripts/build.sh" >&2
    echo "(or run bash scripts/run.sh, which installs what is missing, builds and runs)" >&2
    exit 1
fi
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
# Debian's python3, whatever comes first on PATH.
PYTHON=/usr/bin/python3
# The installed store's version, the one the sample catalogue offers, so that
# no store update is offered unless asked for.
STORE_VERSION=2.0.0-1
NEWER_STORE_VERSION=2.0.1-1
APPDIR_IN_ROOT=/opt/apps/pril-zuzuzozo
# Sample apps the root starts with at an older version than the sample
# repository's newest, so that "my apps" has updates to offer at once: one
# plain version and one with an epoch. Both have no dependencies.
OLDER_APPS=("zz-textpad=2.0.0-1" "zz-minesweep=1:1.1-1")

if [ -n "${ZZ_RUN_WORK:-}" ]; then
    WORK=$ZZ_RUN_WORK
    OWN_WORK=0
else
    WORK=$(mktemp -d /tmp/zuzuzozo-run.XXXXXX)
    OWN_WORK=1
fi
ROOT=$WORK/root
APP=$ROOT$APPDIR_IN_ROOT
export ZUZUZOZO_ROOT=$ROOT
# Whatever the run starts keeps its temporary files in the run's directory,
# which the end removes: a program cut by a stop leaves none in /tmp.
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
PIDS=()

# Runs once, to its end. A second interrupt (Ctrl-C again, or the caller's
# stop reaching the whole process group) must not cut it short: the private
# bus runs in a session of its own, and only this stops it. An "exit" from a
# trap run inside the EXIT trap would end the shell at once, so a signal's
# trap does the clean-up itself, and nothing once a stop has begun (one
# assignment reads and sets STOPPING, so that no trap can run between the
# two).
STOPPING=""
cleanup() {
    [ "$STOPPING" != done ] || return 0
    STOPPING=done
    trap '' INT TERM
    # All have ended before any is waited for: bash can lose the end of a
    # child that ends while a trap cuts a wait short, and a wait for it then
    # lasts while any other child runs.
    stop_processes "${PIDS[@]}" ${WAITED_PID:+"$WAITED_PID"}
    wait 2>/dev/null || true
    if [ "$OWN_WORK" = 1 ]; then
        rm -rf "$WORK"
    fi
}
trap cleanup EXIT
trap 'was=$STOPPING STOPPING=${STOPPING:-signal}; [ -n "$was" ] || { cleanup; exit 130; }' INT
trap 'was=$STOPPING STOPPING=${STOPPING:-signal}; [ -n "$was" ] || { cleanup; exit 143; }' TERM
# The pauses between two checks are waited for through the wait builtin, which
# a signal interrupts at once (as in run.sh): bash holds a signal that comes
# while it waits for a command in the foreground back until that command ends.
# The command waited for is stopped with the rest (WAITED_PID).
WAITED_PID=""
waited() {
    "$@" &
    WAITED_PID=$!
    wait "$WAITED_PID"
}

built() {
    find "$BUILD_DIR" -type f -name "$1" -perm -u+x | head -n 1
}

# The store package of a version, built again only when a program or a file
# it packages is newer than the last one built.
store_deb() {
    local version=$1 dir=$BUILD_DIR/run-debs deb
    deb=$(ls "$dir"/zeb-zuzuzozo_"${version}"_*.deb 2>/dev/null | head -n 1 || true)
    if [ -n "$deb" ] && [ -z "$(find "$BUILD_DIR/service/zuzuzozo-service" "$BUILD_DIR/updater/pril-zuzuzozo-updater" \
                                  "$BUILD_DIR/client/shell/pril-zuzuzozo" "$SRC/dist" "$SRC/scripts/build-deb.sh" \
                                  -newer "$deb" -print -quit 2>/dev/null)" ]; then
        echo "$deb"
        return
    fi
    rm -f "$dir"/zeb-zuzuzozo_"${version}"_*.deb
    ZZ_BUILD_DIR=$BUILD_DIR bash scripts/build-deb.sh "$version" "$dir" 2>"$WORK/build-deb.log" \
        || { cat "$WORK/build-deb.log" >&2; return 1; }
}

# The temporary root: an empty dpkg database and apt state of its own.
setup_root() {
    local d
    for d in var/lock var/run/lock var/log/apt var/lib/dpkg/info var/lib/dpkg/updates \
             var/lib/dpkg/triggers var/lib/apt/lists/partial var/cache/apt/archives/partial \
             etc/apt/preferences.d etc/apt/sources.list.d etc/apt/trusted.gpg.d; do
        mkdir -p "$ROOT/$d"
    done
    : >"$ROOT/var/lib/dpkg/status"
    : >"$ROOT/var/lib/dpkg/available"
    # The programs read /proc through the root too (the updater finds the
    # client it replaces there); the run's processes are this machine's.
    ln -s /proc "$ROOT/proc"
    echo "Temporary root: $ROOT"
}

# apt's configuration of the root. DPkg::Options hands dpkg the root, so an
# install through apt (package script, cache repair, self-update) lands in
# the root's own database and log; maintainer scripts run with DPKG_ROOT.
write_apt_config() {
    local r=$ROOT arch
    arch=$(dpkg --print-architecture)
    echo "$arch" >"$r/var/lib/dpkg/arch"
    cat >"$r/etc/apt/apt.conf" <<EOF
Dir "$r/";
Dir::State "$r/var/lib/apt/";
Dir::State::lists "$r/var/lib/apt/lists/";
Dir::State::status "$r/var/lib/dpkg/status";
Dir::State::extended_states "$r/var/lib/apt/extended_states";
Dir::Cache "$r/var/cache/apt/";
Dir::Cache::archives "$r/var/cache/apt/archives/";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
Dir::Etc "$r/etc/apt/";
Dir::Etc::sourcelist "$r/etc/apt/sources.list";
Dir::Etc::sourceparts "$r/etc/apt/sources.list.d/";
Dir::Etc::trustedparts "$r/etc/apt/trusted.gpg.d/";
Dir::Etc::preferences "$r/etc/apt/preferences";
Dir::Etc::preferencesparts "$r/etc/apt/preferences.d/";
Dir::Log "$r/var/log/apt/";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Sandbox::User "root";
APT::Install-Recommends "0";
DPkg::Options { "--root=$r"; "--force-script-chrootless"; "--log=$r/var/log/dpkg.log"; };
DPkg::Use-Pty "false";
DPkg::Post-Invoke { "ln -sfn ../../../etc/zuzuzozo/ServerConfig.ini '$APP/ServerConfig.ini'"; };
EOF
}

# The root's database holds none of the libraries the store's programs use
# from this machine, nor pkexec, for which the run's launcher stands in. One
# record provides them (at this machine's versions where installed), so that
# dpkg and apt in the root see the store's dependencies met.
record_host_libraries() {
    local deb=$1 provides
    # One dpkg-query for every name: one per name cost about two seconds.
    provides=$(dpkg-deb -f "$deb" Depends | $PYTHON -c '
import re, subprocess, sys
groups = [[a.strip() for a in g.split("|")] for g in sys.stdin.read().split(",")]
names = sorted({a.split("(")[0].strip() for g in groups for a in g})
names = [n for n in names if re.fullmatch(r"[a-z0-9][a-z0-9+.-]+", n)]
q = subprocess.run(["dpkg-query", "-W", "-f=${Package}\\t${Version}\\n", "--"] + names,
                   capture_output=True, text=True)
versions = {}
for line in q.stdout.splitlines():
    name, _, version = line.partition("\t")
    versions[name] = versions.get(name, "") + version
def installed(name):
    return versions.get(name, "")
out = []
for alts in groups:
    dep = next((a for a in alts if installed(a.split("(")[0].strip())), alts[0])
    name = dep.split("(")[0].strip()
    bound = re.search(r"\(\s*[<>=]+\s*([^)\s]+)\s*\)", dep)
    version = installed(name) or (bound.group(1) if bound else "")
    out.append("%s (= %s)" % (name, version) if version else name)
print(", ".join(out))')
    cat >>"$ROOT/var/lib/dpkg/status" <<EOF
Package: zz-run-host-libraries
Status: install ok installed
Priority: optional
Section: misc
Installed-Size: 1
Maintainer: Store Run <run@zuzuzozo.invalid>
Architecture: all
Version: 1
Provides: $provides
Description: what this machine lends the store in the run

EOF
    : >"$ROOT/var/lib/dpkg/info/zz-run-host-libraries.list"
}

# The store package, as a user's machine gets it, then the run's own server
# addresses in its configuration file. The application directory's link to
# that file is absolute, so inside the root it is pointed at the root's copy
# (again after every dpkg run, by the apt configuration above).
install_store() {
    local deb
    echo "Building the store package $STORE_VERSION"
    deb=$(store_deb "$STORE_VERSION")
    echo "Store package: $deb"
    record_host_libraries "$deb"
    dpkg --root="$ROOT" --force-script-chrootless --log="$ROOT/var/log/dpkg.log" -i "$deb" \
        >"$ROOT/install.log" 2>&1 || { cat "$ROOT/install.log" >&2; exit 1; }
    ln -sfn ../../../etc/zuzuzozo/ServerConfig.ini "$APP/ServerConfig.ini"
    glib-compile-schemas "$ROOT/usr/share/glib-2.0/schemas"
    echo "Installed: zeb-zuzuzozo $(dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f='${Version}' zeb-zuzuzozo) in $APP"
}

# The sample store server on a free port; writes the store's
# ServerConfig.ini in the root. Sets SERVER_URL, REPO_URL and SERVER_PID.
start_sample_server() {
    local builder log=$ROOT/sample-server.log ready="" line extra=()
    STEP_LOG=$ROOT/sample-server.err
    builder=$(built zz-catalogue-builder)
    if [ "${ZZ_RUN_STORE_UPDATE:-0}" = 1 ]; then
        echo "Building the newer store package $NEWER_STORE_VERSION (offered as a store update)"
        extra=(--store-update "$(store_deb "$NEWER_STORE_VERSION")")
    fi
    # The data built with the tree; the server builds it first when missing.
    echo "Starting the sample store server (the first start after a build may take a minute)"
    # The log exists before it is read: the server's own redirection comes
    # whenever its process is scheduled.
    : >"$log"
    ZZ_SAMPLE_SERVER_VERBOSE=1 ZZ_CATALOGUE_BUILDER=$builder $PYTHON tools/sample-server/server.py --port 0 \
        --write-config "$ROOT/etc/zuzuzozo" --sample-data "$BUILD_DIR/sample-data" "${extra[@]}" \
        --work-dir "$WORK/sample-server" --test-secret-file "$WORK/sample-server.secret" >"$log" 2>"$ROOT/sample-server.err" &
    SERVER_PID=$!
    PIDS+=("$SERVER_PID")
    for _ in $(seq 1 3000); do
        while IFS= read -r line && [ -z "$ready" ]; do
            [[ $line != "READY "* ]] || ready=$line
        done <"$log"
        [ -n "$ready" ] && break
        kill -0 "$SERVER_PID" 2>/dev/null || break
        waited sleep 0.1
    done
    if [ -z "$ready" ]; then
        echo "the sample store server did not start:" >&2
        cat "$ROOT/sample-server.err" >&2
        exit 1
    fi
    SERVER_URL=$($PYTHON -c 'import json,sys; print(json.loads(sys.argv[1][6:])["baseUrl"])' "$ready")
    REPO_URL=$($PYTHON -c 'import json,sys; print(json.loads(sys.argv[1][6:])["repoUrl"])' "$ready")
    echo "Sample store server: $SERVER_URL (requests logged in $ROOT/sample-server.err)"
    echo "Sample server test secret: $WORK/sample-server.secret"
    STEP_LOG=""
}

# The older apps, fetched from the sample repository as its index names
# them, and installed into the root while the service makes its first sync
# (it notices them as it would any package installed outside the store).
install_older_apps() {
    local dir=$WORK/older-debs debs
    mkdir -p "$dir"
    debs=$($PYTHON - "$REPO_URL" "$dir" "${OLDER_APPS[@]}" <<'EOF'
import os, sys, urllib.request
repo, target, wanted = sys.argv[1], sys.argv[2], set(sys.argv[3:])
# The server is on this machine: no proxy.
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
with opener.open(repo + "/Packages", timeout=30) as reply:
    index = reply.read().decode("utf-8")
for stanza in index.split("\n\n"):
    fields = dict(line.split(": ", 1) for line in stanza.splitlines() if ": " in line and line[0] != " ")
    key = "%s=%s" % (fields.get("Package"), fields.get("Version"))
    if key not in wanted:
        continue
    wanted.discard(key)
    path = os.path.join(target, os.path.basename(fields["Filename"]))
    with opener.open(repo + "/" + fields["Filename"], timeout=30) as reply, open(path, "wb") as out:
        out.write(reply.read())
    print(path)
if wanted:
    sys.exit("not in the sample repository: %s" % " ".join(sorted(wanted)))
EOF
)
    # One path a line, no blanks in them.
    # shellcheck disable=SC2086
    dpkg --root="$ROOT" --force-script-chrootless --log="$ROOT/var/log/dpkg.log" -i $debs \
        >>"$ROOT/install.log" 2>&1 || { cat "$ROOT/install.log" >&2; exit 1; }
    echo "Installed at an older version, to be updated in the store: ${OLDER_APPS[*]}"
}

# A private dbus-daemon standing in for the system bus, with the default-deny
# policy of a system bus (the tests' own bus configuration) and the bus policy
# the package installed.
start_private_bus() {
    local socket=$WORK/bus.sock conf=$WORK/bus.conf
    local template=""
    IFS= read -r -d '' template <"$SRC/tools/private-bus/system-bus.conf.in" || true
    template=${template//@SOCKET@/$socket}
    printf '%s' "${template//@INCLUDES@/<include>$ROOT/usr/share/dbus-1/system.d/org.polkit.vamzuzuzozo.conf</include>}" >"$conf"
    # A job of this script (see await_line), ready once it prints its address;
    # its messages go to its log.
    local command=(dbus-daemon --config-file="$conf" --nofork --nopidfile --nosyslog --print-address=3)
    STEP_LOG=$ROOT/bus.log
    "${command[@]}" 3>"$WORK/bus.address" >/dev/null 2>"$STEP_LOG" &
    PIDS+=($!)
    local bus_pid=$! answered=0 status=0
    await_line 30 "$bus_pid" "$WORK/bus.address" || answered=$?
    if [ "$answered" = 1 ]; then
        wait "$bus_pid" || status=$?
        on_error "$status" "${command[*]}"
        exit 1
    elif [ "$answered" != 0 ]; then
        echo "run-local.sh: the private system bus ($socket) did not answer within 30 s; its log:" >&2
        tail -n 20 "$STEP_LOG" >&2
        exit 1
    fi
    STEP_LOG=""
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$socket
    echo "Private system bus: $DBUS_SYSTEM_BUS_ADDRESS"
}

# The installed service, its sources list naming the sample repository.
# Its syncs run every 2 s rather than every 10 s (the local one from 1 s
# after the start), so the run's window opens with the installed apps known
# a few seconds after the start rather than 15. Sets SERVICE_PID.
start_service() {
    echo "deb [trusted=yes] $REPO_URL ./" >"$ROOT/etc/apt/sources.list.d/pril-zuzuzozo.list"
    STEP_LOG=$ROOT/service.log
    printf 'Package: *\nPin: release o=Debian\nPin-Priority: 500\n' >"$ROOT/etc/apt/preferences.d/99priority"
    APT_CONFIG=$ROOT/etc/apt/apt.conf ZUZUZOZO_TEST_LOCAL_DELAY_MS=${ZUZUZOZO_TEST_LOCAL_DELAY_MS:-1000} \
        ZUZUZOZO_TEST_SYNC_INTERVAL_MS=${ZUZUZOZO_TEST_SYNC_INTERVAL_MS:-2000} \
        "$APP/zuzuzozo-service" -v >"$ROOT/service.log" 2>&1 &
    SERVICE_PID=$!
    PIDS+=("$SERVICE_PID")
    echo "zuzuzozo-service started (pid $SERVICE_PID, log $ROOT/service.log)"
}

# Stops the run, with a message, when the service or the sample server ends.
check_alive() {
    if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
        echo "The store's service ended; stopping the run. Its last lines:" >&2
        tail -n 20 "$ROOT/service.log" >&2
        exit 1
    fi
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
        echo "The sample store server ended; stopping the run. Its last lines:" >&2
        tail -n 20 "$ROOT/sample-server.err" >&2
        exit 1
    fi
}

# Waits until the service's sync of the dpkg status has listed the older apps
# as upgradable, so the client's first pages know them, and says so.
wait_for_offered_updates() {
    local names=("${OLDER_APPS[@]%%=*}")
    $PYTHON - "$APP/dudodavudevozu.db" "$SERVICE_PID" "${names[@]}" <<'EOF' || { tail -n 30 "$ROOT/service.log" >&2; exit 1; }
import os, sqlite3, sys, time
db, service, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
UPGRADABLE = 7
end = time.monotonic() + 60
while time.monotonic() < end:
    try:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)
        rows = con.execute("select packageName, cv, nv from vam_installed_software where status = ?"
                           " and packageName in (%s) order by packageName" % ",".join("?" * len(names)),
                           [UPGRADABLE] + names).fetchall()
        con.close()
    except sqlite3.Error:
        rows = []
    if len(rows) == len(names):
        print("Updates offered in 个人中心: " + ", ".join("%s %s -> %s" % row for row in rows))
        sys.exit(0)
    try:
        os.kill(service, 0)
    except ProcessLookupError:
        sys.exit("the store's service ended before it listed the older apps; its log:")
    time.sleep(0.1)
sys.exit("the service did not list %s as upgradable within 60 s; its log:" % " ".join(names))
EOF
}

# Waits for the first sync and shows what it brought.
show_first_sync() {
    for _ in $(seq 1 300); do
        [ -s "$APP/ver.txt" ] && break
        check_alive
        waited sleep 0.1
    done
    if [ ! -s "$APP/ver.txt" ]; then
        echo "no data arrived within 30 s; service log:" >&2
        tail -n 30 "$ROOT/service.log" >&2
        exit 1
    fi
    # The service refreshes the package lists once the catalogue is in place;
    # a client started before that would find none of its apps.
    for _ in $(seq 1 600); do
        compgen -G "$ROOT/var/lib/apt/lists/*_Packages*" >/dev/null && break
        check_alive
        waited sleep 0.1
    done
    if ! compgen -G "$ROOT/var/lib/apt/lists/*_Packages*" >/dev/null; then
        echo "the package lists were not refreshed within 60 s; service log:" >&2
        tail -n 30 "$ROOT/service.log" >&2
        exit 1
    fi
    wait_for_offered_updates
    $PYTHON - "$APP" <<'EOF'
import os, sqlite3, sys
app = sys.argv[1]
def db(name):
    return sqlite3.connect("file:%s?mode=ro" % os.path.join(app, name), uri=True)
print("Data version (ver.txt):", open(os.path.join(app, "ver.txt")).read())
counts = [("dudodavudevozu2.db", "isoftware"), ("dudodavudevozu3.db", "vam_software_category"),
          ("drivecenter2.db", "drive_info")]
for name, table in counts:
    print("  %-24s %-24s %5d rows" % (name, table, db(name).execute("select count(1) from %s" % table).fetchone()[0]))
EOF
}

setup_root
write_apt_config
install_store
start_sample_server
start_private_bus
start_service
install_older_apps
show_first_sync

if [ "$DEMO" = 1 ]; then
    echo "Demo done."
    exit 0
fi
echo "Running; press Ctrl-C to stop."
while true; do
    check_alive
    waited sleep 0.5
done
