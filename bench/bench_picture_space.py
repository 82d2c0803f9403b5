#!/usr/bin/python3
"""Free space of a small file system while the data unpack puts picture
archives of data versions 2..8 in place: each archive (about 200 KB) names
two new pictures of 100 MiB (a picture header, then zeros), so every version
renames its pictures. With --archive varerevuvadbs.tar.gz the same pictures
come in database archives, as when the server withholds the picture archive. The application directory lies on a tmpfs of 1,200 MiB
of its own, mounted in a temporary directory and unmounted afterwards (run
as root). The script runs as the service runs it: 1 GiB of address space,
30 s. Figures in MiB: the free space and the size of data/images after each
version, and the lowest free space seen while it was unpacked (polled every
5 ms: the staged copy).

Usage: bench_picture_space.py [--script PATH] [--archive NAME] [--size-mb N] [--last N]
  --script  the unpack script to measure (default dist/app_data_unpack.sh);
            give an older one to compare
  --archive the archive's name, which tells its kind (default images.tar.gz)
Exit code 0 when every version was put in place and the free space after
each stays within one version of the start.
"""
import argparse
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
MiB = 1 << 20
PICTURE_BYTES = 100 * MiB
PICTURES_PER_VERSION = 2


def png_header():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 6, 0, 0, 0))


class Picture(io.RawIOBase):
    """A picture header followed by zeros, `size` bytes in all, made as read."""

    def __init__(self, size):
        super().__init__()
        self._head = png_header()
        self._left = size

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self._left)
        head, self._head = self._head[:n], self._head[n:]
        buffer[:len(head)] = head
        buffer[len(head):n] = bytes(n - len(head))
        self._left -= n
        return n


def write_archive(path, version):
    with tarfile.open(path, "w:gz", compresslevel=6) as tar:
        for n in range(PICTURES_PER_VERSION):
            info = tarfile.TarInfo("data/images/bench-v%d/picture%d.png" % (version, n))
            info.size, info.mode, info.mtime = PICTURE_BYTES, 0o644, 1700000000
            tar.addfile(info, Picture(PICTURE_BYTES))


def free_mb(path):
    fs = os.statvfs(path)
    return fs.f_bavail * fs.f_frsize / MiB


def pictures_mb(app):
    total = 0
    for directory, _, files in os.walk(os.path.join(app, "data", "images")):
        total += sum(os.lstat(os.path.join(directory, f)).st_blocks * 512 for f in files)
    return total / MiB


def unpack(script, app, name):
    """Runs the script; returns whether it put the archive in place, its
    last line and the lowest free space seen meanwhile."""
    command = "ulimit -v 1048576 && exec /bin/sh \"$0\" \"$@\""
    lowest = [free_mb(app)]
    done = threading.Event()

    def poll():
        while not done.wait(0.005):
            lowest[0] = min(lowest[0], free_mb(app))
    poller = threading.Thread(target=poll)
    poller.start()
    try:
        run = subprocess.run(["/bin/sh", "-c", command, script, app + "/", name],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        lines = run.stdout.decode("utf-8", "replace").strip().splitlines()
        ok, said = run.returncode == 0, lines[-1] if lines else ""
    except subprocess.TimeoutExpired:
        ok, said = False, "stopped after 30 s"
    finally:
        done.set()
        poller.join()
    return ok, said, lowest[0]


def measure(script, mount, last, name):
    app = os.path.join(mount, "app")
    os.makedirs(app)
    shutil.copy(script, os.path.join(app, "app_data_unpack.sh"))
    # The program the script runs, when it lies beside it (older scripts
    # carry it within).
    program = os.path.join(os.path.dirname(script), "app_data_unpack.py")
    if os.path.exists(program):
        shutil.copy(program, os.path.join(app, "app_data_unpack.py"))
    start = free_mb(mount)
    print("free at start: %.0f MiB" % start)
    worst, all_in = start, True
    for version in range(2, last + 1):
        archive = os.path.join(app, name)
        write_archive(archive, version)
        size_kb = os.path.getsize(archive) / 1000
        ok, said, during = unpack(os.path.join(app, "app_data_unpack.sh"), app, name)
        os.remove(archive)  # as the service does, whatever the outcome
        free = free_mb(mount)
        worst = min(worst, free)
        all_in = all_in and ok
        print("version %d (%.0f KB archive): %s, free %.0f MiB (lowest while unpacking %.0f),"
              " data/images %.0f MiB  [%s]"
              % (version, size_kb, "in place" if ok else "REFUSED", free, during, pictures_mb(app),
                 said[:100]))
    one_version = PICTURES_PER_VERSION * PICTURE_BYTES / MiB
    print("lowest free space after a version: %.0f MiB (start %.0f MiB, one version %.0f MiB)"
          % (worst, start, one_version))
    return all_in and start - worst <= one_version + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", default=os.path.join(SOURCE, "dist", "app_data_unpack.sh"))
    parser.add_argument("--archive", default="images.tar.gz")
    parser.add_argument("--size-mb", type=int, default=1200)
    parser.add_argument("--last", type=int, default=8)
    args = parser.parse_args()
    mount = tempfile.mkdtemp(prefix="zz-picture-space-")
    try:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % args.size_mb, "tmpfs", mount], check=True)
        try:
            good = measure(os.path.abspath(args.script), mount, args.last, args.archive)
        finally:
            subprocess.run(["umount", mount], check=True)
    finally:
        os.rmdir(mount)
    return 0 if good else 1


sys.exit(main())
