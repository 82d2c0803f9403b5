#!/usr/bin/python3
"""Figures of the README's run command: the time from `bash scripts/run.sh`
to the map of the store's window, on a display of the run's own (an Xvfb),
on a warm build, and where that time goes:

  package cached: the store package of the last run is still current, so the
                  run only installs it into its temporary root;
  package built:  the package is built again first (as after a rebuild of a
                  program).

The split comes from the times at which the run prints its lines (the run
prints its log as it grows, within 50 ms). Each round stops the run (SIGINT
to its process group, as Ctrl-C does) once the window is mapped, and also
shows how long that stop took. Then Ctrl-C comes right after each step's
line in turn, and the time from it to the run's end is shown for every step
(the README says a second or two at any stage). Runs as root, like the run
itself; `taskset -c 0,1 bench/bench_run.py` shows a two-core machine.

Usage: bench_run.py [rounds]    (ZZ_BUILD_DIR names the build, default build)
"""
import glob
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# The line that ends each step of the run, in order, and the step's name.
STEPS = [
    ("Temporary root:", "build check (deps.sh, build.sh)"),
    ("Store package:", "store package (check or build)"),
    ("Installed:", "install into the root"),
    ("Sample store server:", "sample server start"),
    ("zuzuzozo-service started", "private bus and service"),
    ("Data version", "first sync"),
    ("Client on", "up to the client's start"),
]
MAPPED = "client start to window mapped"
STOPPED = "(Ctrl-C to the run's end, after the above)"


def mapped(display, authority):
    env = dict(os.environ, DISPLAY=display, XAUTHORITY=authority)
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    return '"软件中心"' in out


class Lines:
    """The run's output lines with the time each arrived."""

    def __init__(self, stream, start):
        self.seen = []
        self.start = start
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for line in stream:
            self.seen.append((time.monotonic() - self.start, line.rstrip("\n")))

    def find(self, prefix):
        return next(((t, line) for t, line in list(self.seen) if line.startswith(prefix)), None)


def one_run(build):
    env = dict(os.environ, ZZ_BUILD_DIR=build)
    for name in ("DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    start = time.monotonic()
    proc = subprocess.Popen(["bash", "scripts/run.sh"], cwd=SOURCE, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    lines = Lines(proc.stdout, start)
    try:
        while not lines.find("Client on :"):
            if proc.poll() is not None:
                raise RuntimeError("the run ended before starting its client:\n"
                                   + "\n".join(line for _, line in lines.seen[-30:]))
            time.sleep(0.01)
        display = lines.find("Client on :")[1].split()[2]
        own = lines.find("X authority:")
        authority = own[1].split(": ", 1)[1] if own else ""
        while not mapped(display, authority):
            if proc.poll() is not None:
                raise RuntimeError("the run ended before its window mapped")
            time.sleep(0.02)
        total = time.monotonic() - start
    finally:
        interrupted = time.monotonic()
        os.killpg(proc.pid, signal.SIGINT)
        proc.wait()
        stop = time.monotonic() - interrupted
    # A step whose line the run does not print counts with the next.
    split, last = {}, 0.0
    for prefix, name in STEPS:
        found = lines.find(prefix)
        if found:
            split[name], last = found[0] - last, found[0]
    split[MAPPED] = total - last
    if own:
        split["(own display ready, beside the above)"] = own[0]
    split["total"] = total
    split[STOPPED] = stop
    return split


def stop_after(build, prefix):
    """Seconds from Ctrl-C, right after the run's line `prefix`, to its end."""
    env = dict(os.environ, ZZ_BUILD_DIR=build)
    for name in ("DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    proc = subprocess.Popen(["bash", "scripts/run.sh"], cwd=SOURCE, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    lines = Lines(proc.stdout, time.monotonic())
    try:
        while not lines.find(prefix):
            if proc.poll() is not None:
                raise RuntimeError("the run ended before %r" % prefix)
            time.sleep(0.01)
    finally:
        interrupted = time.monotonic()
        os.killpg(proc.pid, signal.SIGINT)
        proc.wait()
    return time.monotonic() - interrupted


def report(name, runs):
    print("%s (%d runs), median seconds:" % (name, len(runs)))
    for step in runs[0]:
        values = [r[step] for r in runs]
        print("  %-44s %6.2f  (min %.2f, max %.2f)" % (step, statistics.median(values), min(values),
                                                     max(values)))
    sys.stdout.flush()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    build = os.path.abspath(os.environ.get("ZZ_BUILD_DIR", os.path.join(SOURCE, "build")))
    if os.geteuid() != 0:
        print("bench_run.py: run it as root, like the run command", file=sys.stderr)
        return 1
    one_run(build)  # builds what the run needs, warms the package, the sample data and the file cache
    cached = [one_run(build) for _ in range(rounds)]
    rebuilt = []
    for _ in range(rounds):
        for deb in glob.glob(os.path.join(build, "run-debs", "*.deb")):
            os.remove(deb)
        rebuilt.append(one_run(build))
    print("run.sh to the store's window mapped (%s, %d CPUs):" % (build, len(os.sched_getaffinity(0))))
    report("package cached", cached)
    report("package built", rebuilt)
    stops = {}
    for prefix, name in STEPS:
        stops["after " + prefix] = [stop_after(build, prefix) for _ in range(rounds)]
    report("Ctrl-C to the run's end", [{step: times[i] for step, times in stops.items()} for i in range(rounds)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
