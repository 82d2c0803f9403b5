#!/usr/bin/python3
"""Figures of the README's run command: the time from `bash scripts/run.sh`
to the map of the store's window, on a display of the run's own (an Xvfb),
on a warm build:

  package cached: the store package of the last run is still current, so the
                  run only installs it into its temporary root;
  package built:  the package is built again first (as after a rebuild of a
                  program).

Each round stops the run (SIGTERM to its process group, as Ctrl-C does) once
the window is mapped. Runs as root, like the run itself.

Usage: bench_run.py [rounds]    (ZZ_BUILD_DIR names the build, default build)
"""
import glob
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def mapped(display):
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    return '"软件中心"' in out


def one_run(build):
    env = dict(os.environ, ZZ_BUILD_DIR=build)
    env.pop("DISPLAY", None)
    start = time.monotonic()
    proc = subprocess.Popen(["bash", "scripts/run.sh"], cwd=SOURCE, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        display = None
        for line in proc.stdout:
            if line.startswith("Client on :"):
                display = line.split()[2]
                break
        if not display:
            raise RuntimeError("the run printed no client line")
        while not mapped(display):
            if proc.poll() is not None:
                raise RuntimeError("the run ended before its window mapped")
            time.sleep(0.02)
        return time.monotonic() - start
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()


def figure(name, values):
    print("%-16s median %.2f s  min %.2f s  max %.2f s  (%d runs)"
          % (name, statistics.median(values), min(values), max(values), len(values)), flush=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    build = os.path.abspath(os.environ.get("ZZ_BUILD_DIR", os.path.join(SOURCE, "build")))
    if os.geteuid() != 0:
        print("bench_run.py: run it as root, like the run command", file=sys.stderr)
        return 1
    subprocess.run(["bash", "scripts/build.sh"], cwd=SOURCE, env=dict(os.environ, ZZ_BUILD_DIR=build),
                   check=True, stdout=subprocess.DEVNULL)
    one_run(build)  # warms the package, the sample data and the file cache
    cached = [one_run(build) for _ in range(rounds)]
    rebuilt = []
    for _ in range(rounds):
        for deb in glob.glob(os.path.join(build, "run-debs", "*.deb")):
            os.remove(deb)
        rebuilt.append(one_run(build))
    print("run.sh to the store's window mapped (%s):" % build)
    figure("package cached", cached)
    figure("package built", rebuilt)
    return 0


if __name__ == "__main__":
    sys.exit(main())
