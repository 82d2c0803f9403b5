#!/usr/bin/python3
"""Writes a gzip'd tar archive with hand-made entries, for tests of the data
archive unpacker: make_tarball.py OUT KIND:NAME[:ARG] ...

Kinds: db (a small SQLite file, ARG = a text stored in it), file (ARG = the
content), dir, symlink and hardlink (ARG = the target), chardev, fifo.
"""
import io
import os
import sqlite3
import sys
import tarfile
import tempfile


def sqlite_bytes(text):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "x.db")
        db = sqlite3.connect(path)
        db.execute("create table marker (text varchar(100))")
        db.execute("insert into marker values (?)", (text,))
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
        for entry in entries:
            kind, name, arg = (entry.split(":", 2) + [""])[:3]
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            info.mode = 0o644
            data = None
            if kind == "db":
                data = sqlite_bytes(arg)
            elif kind == "file":
                data = arg.encode("utf-8")
            elif kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, arg
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, arg
            elif kind == "chardev":
                info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            else:
                sys.exit("unknown kind " + kind)
            if data is not None:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
            else:
                tar.addfile(info)


main()
