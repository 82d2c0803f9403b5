#!/usr/bin/env bash
# Installs what is missing, builds what the run uses (not the tests), and
# runs the whole store as its own package installs it, inside a temporary
# root:
#
#   run.sh [--demo FILE] [--store-update]
#
# run-local.sh builds the store's Debian package, installs it into the
# temporary root with dpkg --root, and starts the sample store server, a
# private system bus with the installed bus policy and the installed service,
# whose first sync fills the catalogue. Then the installed client starts with
# its own HOME and XDG directories, a session bus of its own, the installed
# GSettings schema (key-file backend) and a launcher stand-in in place of
# pkexec (which cannot reach a private bus) that runs the root scripts with
# the root's apt configuration. The client uses DISPLAY, or an Xvfb of its own
# with openbox when there is none; that server admits only the clients that
# hold the run's random cookie (XAUTHORITY, in the run's directory, which
# only root can enter), since the client runs as root. Closing the window or
# Ctrl-C stops everything started here, by process id, and removes the root;
# so does the end of the service or of the sample server, with a message. A
# run stopped by a signal exits 128 + its number (130 for Ctrl-C). A
# step that fails names itself, after the lines of the log that explain it.
# With --demo the client's window is saved to FILE once it is mapped, and
# everything stops (exit code 1 when no window maps within a minute).
# --store-update has the sample server offer a newer store package, which
# "确认" in the window's update question installs through the installed
# self-updater.
set -eEuo pipefail
# Started with Ctrl-C or the terminate signal ignored (as a non-interactive
# shell starts a command with "&"), the shell could not catch them, while the
# run's X server still ends at Ctrl-C and the run would end with 0: the run
# starts again with both at their defaults.
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)
if (( 0x${ignored:-0} & 0x4002 )) && [ -z "${ZZ_RUN_SIGNALS_RESET:-}" ]; then
    ZZ_RUN_SIGNALS_RESET=1 exec env --default-signal=INT,TERM bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
SRC=$PWD
. scripts/stopping.sh
# Ended by a signal, the run says which, stops what it started (cleanup,
# below) and exits as shells do: 128 + the signal's number. The log printed
# meanwhile stops first: the end of a part that the signal reached too (the
# sample server stops at Ctrl-C) is no failure of that part. The stop runs
# once, to its end: a signal that comes during it (or together with the
# first) finds STOPPING set and leaves it alone; an "exit" from a trap run
# inside the EXIT trap would end the shell at once, with the run's programs
# still running. One assignment reads and sets STOPPING, so that no trap can
# run between the two.
STOPPING=""
stopped_by() {
    trap '' INT TERM HUP
    [ -z "${FOLLOW_PID:-}" ] || kill "$FOLLOW_PID" 2>/dev/null || true
    [ -z "${WAITED_PID:-}" ] || kill "$WAITED_PID" 2>/dev/null || true
    echo "run.sh: $2; stopping the run." >&2
    # Before the run's directory is made there is nothing to stop.
    if declare -F cleanup >/dev/null; then
        cleanup
    fi
    exit "$1"
}
trap 'was=$STOPPING STOPPING=${STOPPING:-signal}; [ -n "$was" ] || stopped_by 129 "hang-up signal"' HUP
trap 'was=$STOPPING STOPPING=${STOPPING:-signal}; [ -n "$was" ] || stopped_by 130 Ctrl-C' INT
trap 'was=$STOPPING STOPPING=${STOPPING:-signal}; [ -n "$was" ] || stopped_by 143 "terminate signal"' TERM
# The run waits for what may take a while (a check of the display, a pause
# between two checks, the look for the store's programs) through the wait
# builtin, which a signal interrupts at once, so that every signal's trap runs
# between two commands, in the order the signals came. Waiting for a command
# in the foreground, bash holds a Ctrl-C back until that command has ended:
# a terminate signal that came meanwhile had its trap run first (a lone
# Ctrl-C, then the caller's stop, ended the run as "terminate signal" with
# 143), and the Ctrl-C trap could then run while bash was still reading a
# command substitution, where its own text no longer parses ("interrupt trap:
# line 2: unexpected EOF while looking for matching `)'", exit 2, no clean-up).
# So no command substitution is read while the run waits for something, and
# the command waited for, which ignores Ctrl-C as a job of a script does, is
# stopped with the rest (WAITED_PID). A trap runs with the redirections of the
# command that it interrupted, so the output of the command waited for is
# redirected inside: waited_into FILE COMMAND... writes COMMAND's output to
# FILE and drops its errors, while the trap's own messages still reach the
# terminal.
WAITED_PID=""
waited() {
    "$@" &
    WAITED_PID=$!
    wait "$WAITED_PID"
}
waited_into() {
    local file=$1
    shift
    "$@" >"$file" 2>/dev/null &
    WAITED_PID=$!
    wait "$WAITED_PID"
}
# Any step that fails says which one, whatever its own message.
trap 'status=$?; [ $BASH_SUBSHELL -gt 0 ] || echo "run.sh: \"$BASH_COMMAND\" failed (exit $status)" >&2' ERR

DEMO_FILE=""
while [ $# -gt 0 ]; do
    case "$1" in
        --demo) DEMO_FILE=${2:?--demo needs a file name}; shift 2 ;;
        --store-update) export ZZ_RUN_STORE_UPDATE=1; shift ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
if [ -n "$DEMO_FILE" ]; then
    DEMO_FILE=$(cd "$(dirname "$DEMO_FILE")" && pwd)/$(basename "$DEMO_FILE")
fi

if [ "$(id -u)" != 0 ]; then
    echo "run.sh: run it as root (sudo bash scripts/run.sh). It installs the packages the" >&2
    echo "build needs, and runs the store's root service, which installs apps with apt and" >&2
    echo "dpkg as root (inside a temporary root; nothing on this machine changes)." >&2
    echo "Nothing was started." >&2
    exit 1
fi

bash scripts/deps.sh
# Only what the run uses: the packaged programs, the catalogue builder and
# the sample data. The tests and benchmarks, most of the tree, are built by
# scripts/test.sh. The package takes the programs of this build as they are
# (ZZ_BUILD_DIR below), so no second tree is built for it.
bash scripts/build.sh --target zuzuzozo-service --target pril-zuzuzozo-updater \
    --target pril-zuzuzozo --target zz-catalogue-builder --target zz-sample-data \
    --target zz-sample-window
BUILD_DIR=${ZZ_BUILD_DIR:-build}

WORK=$(mktemp -d /tmp/zuzuzozo-run.XXXXXX)
ROOT=$WORK/root
APP=$ROOT/opt/apps/pril-zuzuzozo
# Whatever the run starts keeps its temporary files in the run's directory,
# which the end removes: a program cut by a stop leaves none in /tmp.
export TMPDIR=$WORK/tmp
mkdir -p "$ROOT" "$TMPDIR"
LOG=$ROOT/run.log
PIDS=()
# Process ids of the clients and updaters running from the root's package
# (the updater starts them, so they are not children of this script).
store_programs() {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$APP/pril-zuzuzozo*" 2>/dev/null \
        | cut -d/ -f3
}
# The program that shows a started sample app, which the client hands to
# everything it starts (see start_client): the apps and terminals the store
# opened are the processes whose environment names it.
SAMPLE_WINDOW=$WORK/bin/zz-sample-window
opened_programs() {
    grep -lsxzF "ZZ_SAMPLE_WINDOW=$SAMPLE_WINDOW" /proc/[0-9]*/environ | cut -d/ -f3
}
cleanup() {
    local i pid
    [ "$STOPPING" != done ] || return 0
    STOPPING=done
    # A second interrupt (Ctrl-C again, or the caller's stop reaching the
    # whole process group) must not cut the clean-up short: the processes
    # not yet stopped would outlive the run.
    trap '' INT TERM HUP
    [ -z "${WAITED_PID:-}" ] || kill "$WAITED_PID" 2>/dev/null || true
    for pid in $(store_programs) $(opened_programs); do
        kill "$pid" 2>/dev/null || true
    done
    # run-local.sh and everything it started, at once: a step it waits for
    # would hold its own clean-up back. That is its one signal (it alone when
    # it is not yet in a group of its own); below it is only waited for, as a
    # second signal would come while it stops its own programs.
    if [ -n "${LOCAL_PID:-}" ]; then
        kill -- -"$LOCAL_PID" 2>/dev/null || kill "$LOCAL_PID" 2>/dev/null || true
    fi
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        if [ "${PIDS[$i]}" = "${LOCAL_PID:-}" ]; then
            # Its own clean-up is bounded; its group goes if it is not.
            reap_within 60 "$LOCAL_PID"
            kill -9 -- -"$LOCAL_PID" 2>/dev/null || true
        else
            stop_processes "${PIDS[$i]}"
        fi
    done
    # Reaped once all have ended: bash can lose the end of a child that ends
    # while a trap cuts a wait short, and a wait for that child then lasts
    # while any other child of the script runs (an openbox that had ended,
    # waited for while the session bus, stopped after it, ran on).
    [ -z "${WAITED_PID:-}" ] || reap_within 10 "$WAITED_PID"
    wait "${PIDS[@]}" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# The package, the server, the bus and the service, up to the first sync,
# in a process group of their own: Ctrl-C reaches this script, which stops
# them, and not each of them on its own (the sample server would end while
# the rest goes on, and the run would report that end as a fault).
# The log exists before anything writes or follows it.
: >"$LOG"
ZZ_RUN_WORK=$WORK setsid bash scripts/run-local.sh "$BUILD_DIR" >>"$LOG" 2>&1 &
LOCAL_PID=$!
PIDS+=($LOCAL_PID)

# Prints the run log as it grows, up to the line that says the store is up
# (status 0), or to its last line once run-local.sh ended (status 1).
follow_log() {
    local line="" part
    exec 6<"$LOG"
    while true; do
        if IFS= read -r part <&6; then
            printf '%s\n' "$line$part"
            [[ "$line$part" == "Running; press Ctrl-C"* ]] && return 0
            line=""
        elif kill -0 "$LOCAL_PID" 2>/dev/null; then
            line+=$part
            sleep 0.05
        else
            line+=$part
            while IFS= read -r part <&6; do
                printf '%s\n' "$line$part"
                line=""
            done
            [ -z "$line$part" ] || printf '%s\n' "$line$part"
            return 1
        fi
    done
}
follow_log &
FOLLOW_PID=$!
PIDS+=($FOLLOW_PID)

# The client's own home, desktop settings, session bus and launcher stand-in,
# made while the store comes up.
export HOME=$ROOT/home XDG_CONFIG_HOME=$ROOT/home/.config XDG_CACHE_HOME=$ROOT/home/.cache
export XDG_DATA_HOME=$ROOT/home/.local/share XDG_RUNTIME_DIR=$ROOT/run/user
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$HOME/Desktop"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_SCHEMA_DIR=$ROOT/usr/share/glib-2.0/schemas GSETTINGS_BACKEND=keyfile
# A job of this script (see await_line), ready once it prints its address;
# its messages go to its log, not among the run's.
dbus-daemon --session --address="unix:path=$WORK/session.sock" --nofork --nopidfile --nosyslog \
    --print-address=3 3>"$WORK/session.address" >/dev/null 2>"$ROOT/session-bus.log" &
PIDS+=($!)
session_answered=0
await_line 30 "$!" "$WORK/session.address" || session_answered=$?
if [ "$session_answered" != 0 ]; then
    echo "run.sh: the run's session bus ended or did not answer within 30 s; its log:" >&2
    tail -n 20 "$ROOT/session-bus.log" >&2
    exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/session.sock
cat >"$ROOT/launcher.sh" <<EOF2
#!/bin/sh
# Stands in for pkexec: runs a root script with the temporary root's apt.
export APT_CONFIG="$ROOT/etc/apt/apt.conf" ZUZUZOZO_ROOT="$ROOT"
exec "\$@"
EOF2
chmod +x "$ROOT/launcher.sh"
export ZUZUZOZO_LAUNCHER=$ROOT/launcher.sh

# What the desktop lends the apps that 打开 starts: the small window a sample
# app shows, and a terminal (xterm, named as the desktop's setting names its
# terminal) for the app whose entry asks for one.
mkdir -p "$WORK/bin"
cp "$BUILD_DIR/tools/sample-window/zz-sample-window" "$SAMPLE_WINDOW"
cat >"$WORK/bin/x-terminal-emulator" <<'EOF2'
#!/bin/sh
# The run's terminal. It writes no login record (-ut), takes the title it is
# given (-T, else xterm names it after the command) and opens in the middle
# of the screen (a 60x12 xterm in this font is about 724x244 pixels).
place=
size=$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p' | head -n 1)
if [ -n "$size" ]; then
    set -- $size "$@"
    place=+$((($1 - 724) / 2))+$((($2 - 244) / 2))
    shift 2
fi
exec xterm -ut -u8 -fa 'WenQuanYi Micro Hei Mono' -fs 12 -geometry "60x12$place" "$@"
EOF2
chmod +x "$WORK/bin/x-terminal-emulator"
mkdir -p "$XDG_DATA_HOME/glib-2.0/schemas"
cat >"$XDG_DATA_HOME/glib-2.0/schemas/org.pril.desktop.default-applications.terminal.gschema.xml" <<'EOF2'
<schemalist>
  <schema id="org.pril.desktop.default-applications.terminal"
          path="/org/pril/desktop/default-applications/terminal/">
    <key name="exec" type="s"><default>'x-terminal-emulator'</default></key>
  </schema>
</schemalist>
EOF2
glib-compile-schemas "$XDG_DATA_HOME/glib-2.0/schemas"

# An X authority file with one random MIT-MAGIC-COOKIE-1 for any display
# (family FamilyWild, no display number): the server reads it with -auth, and
# the run's clients find it through XAUTHORITY.
write_x_cookie() {
    local file=$1
    (umask 077 && { printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10'
                    head -c 16 /dev/urandom; } >"$file")
}

# True when the display accepts a connection with the run's authority.
display_answers() {
    waited_into /dev/null timeout 10 xdpyinfo
}

# True when a window manager names itself on the root window.
wm_answers() {
    local answer=""
    waited_into "$WORK/wm-check" timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK || return 1
    read -r answer <"$WORK/wm-check" || true
    [[ $answer == *"window id"* ]]
}

# Openbox, started again when it ends before it manages the screen (a
# connection refused on a loaded machine), within 60 s in all. Ready in
# about 0.3 s, much longer under load.
start_window_manager() {
    local deadline=$((SECONDS + 60)) try
    for try in 1 2 3; do
        openbox --sm-disable >>"$WORK/openbox.log" 2>&1 &
        OPENBOX_PID=$!
        PIDS+=($OPENBOX_PID)
        while ((SECONDS < deadline)); do
            wm_answers && return 0
            kill -0 "$OPENBOX_PID" 2>/dev/null || break
            waited sleep 0.1
        done
        ((SECONDS < deadline)) || return 1
        echo "run.sh: openbox ended before it managed the screen (try $try of 3)" >&2
    done
    return 1
}

# A display of our own when there is none (or for a demo), which only the
# run's own programs may use. It never resets: a server that resets when its
# last client leaves refuses the clients that connect meanwhile (the window
# manager, while a readiness check has just left).
if [ -z "${DISPLAY:-}" ] || [ -n "$DEMO_FILE" ]; then
    write_x_cookie "$WORK/Xauthority"
    export XAUTHORITY=$WORK/Xauthority
    exec 5< <(exec Xvfb -displayfd 1 -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp \
                   -noreset 2>/dev/null)
    PIDS+=($!)
    read -r -t 30 number <&5 || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$number
    echo "X authority: $XAUTHORITY"
    display_deadline=$((SECONDS + 30))
    until display_answers; do
        if ((SECONDS >= display_deadline)); then
            echo "run.sh: the run's X server on $DISPLAY accepted no connection within 30 s" >&2
            exit 1
        fi
        waited sleep 0.1
    done
    # The store runs without it, so a window manager that never comes is
    # reported, not fatal.
    start_window_manager ||
        echo "run.sh: no window manager: openbox ended or did not answer within 60 s (its log: $WORK/openbox.log)" >&2
fi

if ! wait "$FOLLOW_PID"; then
    echo "run.sh: the store did not come up; run-local.sh ended (its log, $LOG, is above)." >&2
    exit 1
fi
echo "Run log: $LOG"
export ZUZUZOZO_ROOT=$ROOT
while IFS= read -r line; do
    [[ $line != "Private system bus: "* ]] || export DBUS_SYSTEM_BUS_ADDRESS=${line#"Private system bus: "}
done <"$LOG"
echo "Client on $DISPLAY (log $ROOT/client.log)"
PATH=$WORK/bin:$PATH ZZ_SAMPLE_WINDOW=$SAMPLE_WINDOW "$APP/pril-zuzuzozo" -v >"$ROOT/client.log" 2>&1 &
CLIENT_PID=$!
PIDS+=($CLIENT_PID)

if [ -n "$DEMO_FILE" ]; then
    mapped=0
    for _ in $(seq 1 600); do
        if xwininfo -root -tree 2>/dev/null | grep -q '"软件中心"'; then mapped=1; break; fi
        kill -0 "$CLIENT_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$mapped" = 0 ]; then
        echo "no store window was mapped within a minute; client log:" >&2
        tail -n 20 "$ROOT/client.log" >&2
        exit 1
    fi
    sleep 3 # the home page's first requests
    import -window root "$DEMO_FILE"
    echo "Screenshot: $DEMO_FILE"
    exit 0
fi

# The window ends the run, and so does the end of the store under it. The
# self-updater replaces the client by a new one, so the run lasts while any
# client or updater of the root runs.
while kill -0 "$LOCAL_PID" 2>/dev/null; do
    waited_into "$WORK/store-programs" store_programs || true
    [ -s "$WORK/store-programs" ] || exit 0
    waited sleep 0.5
done
sed -n '/^Running; press Ctrl-C/,$p' "$LOG" | tail -n +2 >&2
echo "run.sh: the store's service or sample server ended (above); the window is closed and the run stops." >&2
exit 1
