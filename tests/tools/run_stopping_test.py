#!/usr/bin/python3
"""How the run stops what it started (scripts/stopping.sh): a process that
takes no notice of the terminate signal, as a child forked but not yet
running its program may, is killed after the bounded wait rather than waited
for without end; processes that end at the signal are not waited for longer
than they take.

Usage: run_stopping_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
from scripttest import Failure, check  # noqa: E402

HANG = 120  # seconds

SCRIPT = r'''
. scripts/stopping.sh
sh -c 'trap "" TERM; while :; do sleep 1; done' &
deaf=$!
sleep 600 &
plain=$!
sleep 0.2
echo "pids $deaf $plain"
stop_processes "$deaf" "$plain"
wait "$deaf" "$plain" 2>/dev/null
echo stopped
'''


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def main():
    source = sys.argv[1]
    try:
        started = time.monotonic()
        # The stop's own bound is 10 s; this one only catches a stop that
        # waits without end.
        done = subprocess.run(["bash", "-c", SCRIPT], cwd=source, capture_output=True, text=True,
                              timeout=HANG)
        took = time.monotonic() - started
        lines = done.stdout.split("\n")
        check("stopped" in lines, "stop_processes did not return: %r %r" % (done.stdout, done.stderr))
        pids = [int(p) for p in lines[0].split()[1:]]
        check(not any(alive(p) for p in pids), "a stopped process is still there")
        print("a process deaf to the terminate signal: killed after the wait (%.1f s in all)" % took)
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
