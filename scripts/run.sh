#!/usr/bin/env bash
# Installs what is missing, builds, and runs the store client end to end in a
# temporary root:
#
#   run.sh [--demo FILE]
#
# run-local.sh brings up the sample store server, a private system bus with
# the shipped policy and the system service, whose first sync fills the
# catalogue. Then the client starts with its own HOME and XDG directories,
# the built GSettings schema (key-file backend) and a launcher stand-in in
# place of pkexec (which cannot reach a private bus) that runs the package
# script with the root's apt configuration. The client uses DISPLAY, or an
# Xvfb of its own with openbox when there is none. Closing the window or
# Ctrl-C stops everything started here, by process id. With --demo the
# client's window is saved to FILE once it is mapped, and everything stops.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD

DEMO_FILE=""
while [ $# -gt 0 ]; do
    case "$1" in
        --demo) DEMO_FILE=${2:?--demo needs a file name}; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${ZZ_BUILD_DIR:-build}
CLIENT=$(find "$BUILD_DIR" -type f -name pril-zuzuzozo -perm -u+x | head -n 1)
[ -n "$CLIENT" ] || { echo "pril-zuzuzozo is not built in $BUILD_DIR" >&2; exit 1; }

LOG=$(mktemp /tmp/zuzuzozo-run.XXXXXX.log)
PIDS=()
cleanup() {
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        kill "${PIDS[$i]}" 2>/dev/null || true
        wait "${PIDS[$i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server, the bus and the service, up to the first sync.
bash scripts/run-local.sh "$BUILD_DIR" >"$LOG" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 1200); do
    grep -q '^Running; press Ctrl-C' "$LOG" && break
    if ! kill -0 "${PIDS[0]}" 2>/dev/null; then cat "$LOG" >&2; exit 1; fi
    sleep 0.1
done
grep -q '^Running; press Ctrl-C' "$LOG" || { cat "$LOG" >&2; echo "no first sync" >&2; exit 1; }
sed -n '1,/^Running/p' "$LOG"
ROOT=$(sed -n 's/^Temporary root: //p' "$LOG")
export ZUZUZOZO_ROOT=$ROOT ZUZUZOZO_APP_DIR=$ROOT/app
export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 's/^Private system bus: //p' "$LOG")

# The client's own home, desktop settings and launcher stand-in.
export HOME=$ROOT/home XDG_CONFIG_HOME=$ROOT/home/.config XDG_CACHE_HOME=$ROOT/home/.cache
export XDG_DATA_HOME=$ROOT/home/.local/share XDG_RUNTIME_DIR=$ROOT/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$ROOT/var/run/lock"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_SCHEMA_DIR=$SRC/$BUILD_DIR/gschemas GSETTINGS_BACKEND=keyfile
cp dist/apt-get-bash.py dist/aptfix.sh dist/shortcut.sh dist/rmshortcut.sh "$ZUZUZOZO_APP_DIR/"
cat >"$ROOT/launcher.sh" <<EOF2
#!/bin/sh
# Stands in for pkexec: runs the root script with the temporary root's apt.
export APT_CONFIG="$ROOT/etc/apt/apt.conf"
exec "\$@"
EOF2
chmod +x "$ROOT/launcher.sh"
export ZUZUZOZO_LAUNCHER=$ROOT/launcher.sh

# A display of our own when there is none (or for a demo).
if [ -z "${DISPLAY:-}" ] || [ -n "$DEMO_FILE" ]; then
    exec 5< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
    PIDS+=($!)
    read -r -t 30 number <&5 || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$number
    openbox --sm-disable >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi
echo "Client on $DISPLAY (log $ROOT/client.log)"
"$CLIENT" -v >"$ROOT/client.log" 2>&1 &
CLIENT_PID=$!
PIDS+=($CLIENT_PID)

if [ -n "$DEMO_FILE" ]; then
    for _ in $(seq 1 600); do
        xwininfo -root -tree 2>/dev/null | grep -q '"软件中心"' && break
        sleep 0.1
    done
    sleep 3 # the home page's first requests
    import -window root "$DEMO_FILE"
    echo "Screenshot: $DEMO_FILE"
    exit 0
fi
wait "$CLIENT_PID" || true
