# The run's way of stopping the processes it started, and of waiting for a
# daemon it started to answer; sourced by run.sh and run-local.sh.
#
# A terminate signal sent to a child that has been forked but has not yet
# started its program can be taken by the shell's own handler in that child
# and lost: a plain wait for it would then last for ever. So every stop is
# followed by a bounded wait, and what is still there after it is killed.

# Waits up to $1 seconds for the processes $2... to end, then kills those
# left with SIGKILL.
reap_within() {
    local seconds=$1 pid left tries
    shift
    for ((tries = 0; tries < seconds * 10; tries++)); do
        left=0
        for pid in "$@"; do
            ! kill -0 "$pid" 2>/dev/null || left=1
        done
        [ "$left" = 1 ] || return 0
        sleep 0.1
    done
    for pid in "$@"; do
        kill -9 "$pid" 2>/dev/null || true
    done
}

# A terminate signal to each of the processes, then up to 10 s for them.
stop_processes() {
    local pid
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || true
    done
    reap_within 10 "$@"
}

# Waits up to $1 seconds for the process $2 to write a whole first line to
# the file $3, and sets LINE_READ to that line. Returns 1 when the process
# ends first, 2 when the time is up. The pauses are the sourcing script's
# `waited sleep`, which a signal interrupts at once. A daemon started this
# way stays a job of the script, in its process group, with its process id
# known at once: with --fork in the foreground, a stop that came while it
# started was only taken once it had forked into a session of its own, and
# its process id was never read.
await_line() {
    local deadline=$((SECONDS + $1)) pid=$2 file=$3
    LINE_READ=""
    while true; do
        if IFS= read -r LINE_READ 2>/dev/null <"$file"; then
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        ((SECONDS < deadline)) || return 2
        waited sleep 0.1
    done
}
