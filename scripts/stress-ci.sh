#!/usr/bin/env bash
# Runs the CI entry point (.ci/run) the way a slow CI machine would see it:
# a fresh clone, a fresh build directory, no sample data built before (its
# caches point into the clone), two CPU cores (taskset), and four busy
# processes on those same cores beside it. The busy processes are stopped by
# their pid afterwards, whatever happens.
#
#   stress-ci.sh [--runs N] [--cpus LIST] [--busy N] [--ref REF] [--source REPO]
#                [--keep] [--cold-ccache] [--work DIR]
#
#   --runs N        runs one after another, each in a clone of its own (1)
#   --cpus LIST     the cores for taskset (default: the last two of this machine)
#   --busy N        busy processes beside the run (4)
#   --ref REF       what to clone (default: the current commit of SOURCE)
#   --source REPO   the repository to clone (default: this one)
#   --keep          keep the clones (default: removed after a passing run)
#   --cold-ccache   an empty compiler cache too (default: CCACHE_DIR, or the
#                   source tree's own .ccache, as build.sh uses it)
#   --work DIR      where the clones go (default: a new directory under /tmp)
#
# Prints the wall-clock time and the outcome of every run, and exits non-zero
# when any run failed. Each run's output is in WORK/run-N.log.
set -euo pipefail

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
RUNS=1
NPROC=$(nproc)
CPUS=$((NPROC > 1 ? NPROC - 2 : 0)),$((NPROC - 1))
BUSY=4
REF=""
KEEP=0
COLD_CCACHE=0
WORK=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=$2; shift ;;
        --cpus) CPUS=$2; shift ;;
        --busy) BUSY=$2; shift ;;
        --ref) REF=$2; shift ;;
        --source) SOURCE=$2; shift ;;
        --keep) KEEP=1 ;;
        --cold-ccache) COLD_CCACHE=1 ;;
        --work) WORK=$2; shift ;;
        -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "stress-ci.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$REF" ] || REF=$(git -C "$SOURCE" rev-parse HEAD)
[ -n "$WORK" ] || WORK=$(mktemp -d /tmp/zz-stress-ci.XXXXXX)
mkdir -p "$WORK"

BUSY_PIDS=()
stop_busy() {
    local pid
    for pid in "${BUSY_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${BUSY_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    BUSY_PIDS=()
}
trap stop_busy EXIT
trap 'exit 130' INT TERM

start_busy() {
    local i
    for i in $(seq 1 "$BUSY"); do
        taskset -c "$CPUS" sh -c 'while :; do :; done' &
        BUSY_PIDS+=($!)
    done
}

# One run: clone, then .ci/run on the given cores with caches inside the clone.
run_once() {
    local n=$1 clone=$WORK/clone-$1 log=$WORK/run-$1.log
    git -c advice.detachedHead=false clone -q "$SOURCE" "$clone"
    git -C "$clone" checkout -q --detach "$REF"
    local env=(XDG_CACHE_HOME="$clone/.cache" ZZ_SAMPLE_REPO_CACHE="$clone/.cache/sample-repos")
    if [ "$COLD_CCACHE" = 1 ]; then
        env+=(CCACHE_DIR="$clone/.cache/ccache")
    else
        env+=(CCACHE_DIR="${CCACHE_DIR:-$SOURCE/.ccache}")
    fi
    start_busy
    local start rc=0
    start=$(date +%s)
    env "${env[@]}" taskset -c "$CPUS" bash "$clone/.ci/run" >"$log" 2>&1 || rc=$?
    local took=$(($(date +%s) - start))
    stop_busy
    local summary
    summary=$(grep -E "tests passed|tests failed" "$log" | tail -n 1 || true)
    printf 'run %d: %s in %dm%02ds (%s) on cores %s with %d busy processes; log %s\n' \
        "$n" "$([ $rc = 0 ] && echo PASSED || echo "FAILED (exit $rc)")" \
        $((took / 60)) $((took % 60)) "${summary:-no test summary}" "$CPUS" "$BUSY" "$log"
    if [ $rc = 0 ] && [ "$KEEP" = 0 ]; then
        rm -rf "$clone"
    fi
    return $rc
}

echo "stress-ci.sh: $RUNS run(s) of $(git -C "$SOURCE" rev-parse --short "$REF") in $WORK"
failed=0
for n in $(seq 1 "$RUNS"); do
    run_once "$n" || failed=$((failed + 1))
done
echo "stress-ci.sh: $((RUNS - failed)) of $RUNS run(s) passed"
[ "$failed" = 0 ]
