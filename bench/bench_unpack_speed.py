#!/usr/bin/python3
"""The data unpack script against `tar -xzf` of the same archive: a picture
archive of N members (a directory and three one-pixel PNG pictures for each
of N/4 apps, as the catalogue's pictures come), unpacked into a new
application directory ("fresh") and then once more over what the first run
put there ("again"). The script runs as the service runs it (1 GiB of
address space, a child of its own); tar extracts into a directory of its own
beside it. Figures: wall and CPU seconds (user + system of the child) of
each, and the script's wall and CPU time as multiples of tar's; beside
tar's, what one `sync` after it takes (the script flushes twice, tar never:
on a disk busy with other writers that flush is much of the difference).

Usage: bench_unpack_speed.py [--members N[,N...]] [--archive NAME] [--dir DIR] [--script PATH]
                             [--repeat R] [--busy B]
  --members  the archive sizes (default 10000,100000)
  --archive  the archive's name, which tells its kind (default images.tar.gz;
             varerevuvadbs.tar.gz adds the three databases to it)
  --dir      where the application directories go (default: a temporary
             directory under /var/tmp, on the disk rather than in memory)
  --script   the unpack script to measure (default dist/app_data_unpack.sh)
  --repeat   rounds of each size, fresh and again into new directories; the
             figures are the medians (default 1)
  --busy     busy loops to run beside, on the CPUs this bench may use (as
             `taskset` gave them), for figures on loaded cores (default 0)
Exit code 0 when every run of the script put the archive in place.
"""
import argparse
import io
import os
import resource
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# Writes the catalogue's databases, as the tests make them.
MAKE_TARBALL = os.path.join(SOURCE, "tests", "service", "make_tarball.py")
DATABASES = ("dudodavudevozu2.db", "dudodavudevozu3.db", "drivecenter2.db")


def png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixel = zlib.compress(b"\0\0\0\0\0")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", pixel) + chunk(b"IEND", b""))


def databases(directory):
    """The catalogue's three databases as (name, bytes)."""
    path = os.path.join(directory, "databases.tar.gz")
    subprocess.run([sys.executable, MAKE_TARBALL, path] + ["db:%s:bench" % n for n in DATABASES],
                   check=True)
    with tarfile.open(path) as tar:
        return [(m.name, tar.extractfile(m).read()) for m in tar.getmembers()]


def write_archive(path, members, with_databases):
    picture = png()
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
        for app in range(members // 4):
            add("data/images/app%06d" % app)
            for shot in ("icon.png", "shot1.png", "shot2.png"):
                add("data/images/app%06d/%s" % (app, shot), picture)


def timed(command):
    """Runs the command; returns its exit code, wall and CPU seconds and
    its last line of output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    lines = run.stdout.decode("utf-8", "replace").strip().splitlines()
    return run.returncode, wall, cpu, lines[-1] if lines else ""


def run_once(top, script, archive, name):
    """Unpacks the archive fresh and again with the script and with tar;
    returns {round: (code, output, wall, cpu, tar wall, tar cpu, sync wall)}."""
    app = tempfile.mkdtemp(prefix="app-", dir=top)
    plain = tempfile.mkdtemp(prefix="tar-", dir=top)
    figures = {}
    for round_name in ("fresh", "again"):
        shutil.copy(archive, os.path.join(app, name))
        command = "ulimit -v 1048576 && exec /bin/sh \"$0\" \"$@\""
        code, wall, cpu, said = timed(["/bin/sh", "-c", command, script, app + "/", name])
        os.remove(os.path.join(app, name))  # as the service does
        _, tar_wall, tar_cpu, _ = timed(["tar", "-xzf", archive, "-C", plain])
        # The script flushes what it staged before renaming it into place,
        # and the renames before it names the new pictures; tar flushes
        # nothing. What one flush after tar costs, for comparison.
        _, sync_wall, _, _ = timed(["sync"])
        figures[round_name] = (code, said, wall, cpu, tar_wall, tar_cpu, sync_wall)
    shutil.rmtree(app)
    shutil.rmtree(plain)
    return figures


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def measure(top, script, members, name, repeat):
    archive = os.path.join(top, "archive-%d.tar.gz" % members)
    write_archive(archive, members, name != "images.tar.gz")
    print("%d members, archive %.1f MB, %s%s" % (members, os.path.getsize(archive) / 1e6, name,
                                                 ", medians of %d rounds" % repeat if repeat > 1 else ""))
    runs = [run_once(top, script, archive, name) for _ in range(repeat)]
    good = True
    for round_name in ("fresh", "again"):
        rows = [run[round_name] for run in runs]
        failed = [row for row in rows if row[0] != 0]
        good = good and not failed
        wall, cpu, tar_wall, tar_cpu, sync_wall = (median(row[i] for row in rows) for i in range(2, 7))
        said = ("FAILED: " + failed[0][1][:200]) if failed else rows[0][1][:80]
        print("  %-5s  script %6.2f s wall %6.2f s CPU   tar -xzf %6.2f s wall %6.2f s CPU"
              " (then sync %5.2f s)   script/tar %5.1fx wall %5.1fx CPU   [%s]"
              % (round_name, wall, cpu, tar_wall, tar_cpu, sync_wall, wall / tar_wall, cpu / tar_cpu, said))
        if repeat > 1:
            print("         script/tar wall of each round: %s"
                  % " ".join("%.1fx" % (row[2] / row[4]) for row in rows))
    os.remove(archive)
    return good


def busy_loops(count):
    """Processes that keep a CPU busy each, on the CPUs this process may use."""
    return [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--members", default="10000,100000")
    parser.add_argument("--archive", default="images.tar.gz")
    parser.add_argument("--dir", default="/var/tmp")
    parser.add_argument("--script", default=os.path.join(SOURCE, "dist", "app_data_unpack.sh"))
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--busy", type=int, default=0)
    args = parser.parse_args()
    with open("/proc/loadavg") as f:
        print("load average: %s; CPUs %s; busy loops beside: %d"
              % (" ".join(f.read().split()[:3]), sorted(os.sched_getaffinity(0)), args.busy))
    top = tempfile.mkdtemp(prefix="zz-unpack-speed-", dir=args.dir)
    loops = busy_loops(args.busy)
    try:
        good = all([measure(top, os.path.abspath(args.script), int(n), args.archive, max(1, args.repeat))
                    for n in args.members.split(",")])
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        shutil.rmtree(top, ignore_errors=True)
    return 0 if good else 1


sys.exit(main())
