#!/usr/bin/python3
"""The data unpack script against `tar -xzf` of the same archive, for the
two layouts of the catalogue's pictures: a directory and one picture for
each app, and a directory and three pictures for each app. Each picture
archive of N members is unpacked into a new application directory
("fresh"), then once more over what that put there ("again"), then in a
version of the archive with 1 % of its pictures changed ("changed"). tar
extracts the same archives, in the same order, into a directory of its own:
the first one into an empty directory, the others over its own tree. The
script runs as the service runs it (1 GiB of address space, a child of its
own, its report lines read as they come).

Figures, for each round: the script's wall and CPU seconds (user + system
of the child), tar's wall seconds into an empty directory and over its own
tree, the script's wall time as multiples of those, the longest gap between
two of its report lines, and the wall time of each phase its report lines
name (a phase within another, such as a database's check or a flush, is
counted apart from it).

Usage: bench_unpack_speed.py [--members N[,N...]] [--layouts L[,L...]] [--archive NAME] [--dir DIR]
                             [--script PATH] [--busy B]
  --members  the archive sizes (default 10000,100000)
  --layouts  pictures per app directory (default 1,3)
  --archive  the archive's name, which tells its kind (default images.tar.gz;
             varerevuvadbs.tar.gz adds the three databases to it)
  --dir      where the application directories go (default: a temporary
             directory under /var/tmp, on the disk rather than in memory)
  --script   the unpack script to measure (default dist/app_data_unpack.sh,
             which runs app_data_unpack.py beside it)
  --busy     busy loops to run beside, on the CPUs this bench may use (as
             `taskset` gave them), for figures on loaded cores (default 0)
Exit code 0 when every run of the script put the archive in place.
"""
import argparse
import io
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# Writes the catalogue's databases, as the tests make them.
MAKE_TARBALL = os.path.join(SOURCE, "tests", "service", "make_tarball.py")
DATABASES = ("dudodavudevozu2.db", "dudodavudevozu3.db", "drivecenter2.db")
REPORT = re.compile(r"^app_data_unpack: (?:progress: ([a-z_]{1,24}) \d+|members: \d+|placed)$")
SHOTS = ("icon.png", "shot1.png", "shot2.png")


def png(shade=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixel = zlib.compress(bytes([0, shade, 0, 0, 0]))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", pixel) + chunk(b"IEND", b""))


def databases(directory):
    """The catalogue's three databases as (name, bytes)."""
    path = os.path.join(directory, "databases.tar.gz")
    subprocess.run([sys.executable, MAKE_TARBALL, path] + ["db:%s:bench" % n for n in DATABASES],
                   check=True)
    with tarfile.open(path) as tar:
        return [(m.name, tar.extractfile(m).read()) for m in tar.getmembers()]


def write_archive(path, members, per_dir, with_databases, changed_every=0):
    """`members` members: per app a directory and `per_dir` pictures; with
    `changed_every`, every such picture has other bytes."""
    same, other = png(0), png(255)
    with tarfile.open(path, "w:gz", compresslevel=6) as tar:
        def add(name, data=None):
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size, info.mode = len(data), 0o644
                tar.addfile(info, io.BytesIO(data))
        if with_databases:
            with tempfile.TemporaryDirectory() as scratch:
                for name, data in databases(scratch):
                    add(name, data)
        count = 0
        for app in range(members // (per_dir + 1)):
            add("data/images/app%06d" % app)
            for shot in SHOTS[:per_dir]:
                count += 1
                changed = changed_every and count % changed_every == 0
                add("data/images/app%06d/%s" % (app, shot), other if changed else same)


def run_script(command):
    """Runs the script; returns its exit code, wall and CPU seconds, the
    seconds of each phase, the longest gap between report lines, whether
    every line was a report line, and its last line of standard error."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    errors = []
    reader = threading.Thread(target=lambda: errors.append(child.stderr.read()))
    reader.start()
    phases, current, since, last, gap, clean = {}, "start", start, start, 0.0, True
    for raw in child.stdout:
        now = time.monotonic()
        gap = max(gap, now - last)
        last = now
        match = REPORT.match(raw.decode("ascii", "replace").rstrip("\n"))
        if not match:
            clean = False
            continue
        phase = match.group(1) or current
        if phase != current:
            phases[current] = phases.get(current, 0.0) + now - since
            current, since = phase, now
    code = child.wait()
    reader.join()
    end = time.monotonic()
    gap = max(gap, end - last)
    phases[current] = phases.get(current, 0.0) + end - since
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    lines = errors[0].decode("utf-8", "replace").strip().splitlines() if errors else []
    return code, end - start, cpu, phases, gap, clean, lines[-1] if lines else ""


def tar_wall(archive, directory):
    start = time.monotonic()
    subprocess.run(["tar", "-xzf", archive, "-C", directory], check=True)
    return time.monotonic() - start


def measure(top, script, members, per_dir, name):
    fresh = os.path.join(top, "archive.tar.gz")
    changed = os.path.join(top, "changed.tar.gz")
    write_archive(fresh, members, per_dir, name != "images.tar.gz")
    write_archive(changed, members, per_dir, name != "images.tar.gz", changed_every=100)
    print("%d members, %d picture%s per directory, archive %.1f MB, %s"
          % (members, per_dir, "" if per_dir == 1 else "s", os.path.getsize(fresh) / 1e6, name))
    app = tempfile.mkdtemp(prefix="app-", dir=top)
    plain = tempfile.mkdtemp(prefix="tar-", dir=top)
    empty = tempfile.mkdtemp(prefix="tar-empty-", dir=top)
    good = True
    tar_empty = None
    for round_name, archive in (("fresh", fresh), ("again", fresh), ("changed", changed)):
        shutil.copy(archive, os.path.join(app, name))
        command = ["/bin/sh", "-c", "ulimit -v 1048576 && exec /bin/sh \"$0\" \"$@\"", script, app + "/", name]
        code, wall, cpu, phases, gap, clean, said = run_script(command)
        os.remove(os.path.join(app, name))  # as the service does
        over = tar_wall(archive, plain)
        if tar_empty is None or round_name == "changed":
            shutil.rmtree(empty)
            os.mkdir(empty)
            tar_empty = tar_wall(archive, empty)
        good = good and code == 0 and clean
        print("  %-7s script %6.2f s wall %6.2f s CPU   tar -xzf: empty %6.2f s, over its tree %6.2f s"
              "   script/tar %5.1fx empty %5.1fx over   longest gap %5.2f s%s"
              % (round_name, wall, cpu, tar_empty, over, wall / tar_empty, wall / over, gap,
                 "" if code == 0 and clean else "   FAILED (exit %d%s): %s"
                 % (code, "" if clean else ", a line that is no report line", said[:200])))
        print("          phases: " + "  ".join("%s %.2f" % (p, t) for p, t in phases.items()))
    for d in (app, plain, empty):
        shutil.rmtree(d)
    os.remove(fresh)
    os.remove(changed)
    return good


def busy_loops(count):
    """Processes that keep a CPU busy each, on the CPUs this process may use."""
    return [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--members", default="10000,100000")
    parser.add_argument("--layouts", default="1,3")
    parser.add_argument("--archive", default="images.tar.gz")
    parser.add_argument("--dir", default="/var/tmp")
    parser.add_argument("--script", default=os.path.join(SOURCE, "dist", "app_data_unpack.sh"))
    parser.add_argument("--busy", type=int, default=0)
    args = parser.parse_args()
    with open("/proc/loadavg") as f:
        print("load average: %s; CPUs %s; busy loops beside: %d"
              % (" ".join(f.read().split()[:3]), sorted(os.sched_getaffinity(0)), args.busy))
    top = tempfile.mkdtemp(prefix="zz-unpack-speed-", dir=args.dir)
    loops = busy_loops(args.busy)
    try:
        good = all([measure(top, os.path.abspath(args.script), int(n), int(layout), args.archive)
                    for n in args.members.split(",") for layout in args.layouts.split(",")])
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        shutil.rmtree(top, ignore_errors=True)
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
