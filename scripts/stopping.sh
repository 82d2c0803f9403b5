# The run's way of stopping the processes it started; sourced by run.sh and
# run-local.sh.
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
