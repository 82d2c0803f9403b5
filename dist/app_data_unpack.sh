#!/bin/sh
# Puts the contents of a data archive of the store server in place.
#
#   app_data_unpack.sh APPDIR/ ARCHIVE
#
# APPDIR is the application directory (a trailing "/" is allowed), ARCHIVE the
# file name of the saved archive inside it ("varerevuvadbs.tar.gz" or
# "images.tar.gz"). The archive comes from the network and this runs as root,
# so nothing is taken on trust: the archive is read completely into a staging
# directory first, and only these entries are accepted:
#   dudodavudevozu2.db, dudodavudevozu3.db, drivecenter2.db  (SQLite files, at the top)
#   data/images/...                                            (pictures and their directories)
# An absolute path, a ".." component, a link, a device or fifo, or any other
# name refuses the whole archive. Only when every entry is good are the files
# moved into place (each one with an atomic rename); otherwise the old data
# stays as it was. Exit code 0 on success, 1 when refused or failed, 2 on
# wrong usage.
set -eu

if [ "$#" -ne 2 ]; then
    echo "usage: $0 APPDIR/ ARCHIVE" >&2
    exit 2
fi

exec /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import fcntl
import os
import shutil
import sys
import tarfile
import tempfile

CATALOGUE_FILES = {"dudodavudevozu2.db", "dudodavudevozu3.db", "drivecenter2.db"}
PICTURE_DIR = "data/images"
SQLITE_MAGIC = b"SQLite format 3\x00"


class Refused(Exception):
    pass


def clean_name(name):
    """The entry's relative path without "./" prefixes; refuses absolute paths
    and ".." components."""
    if name.startswith("/"):
        raise Refused("absolute path: %r" % name)
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if ".." in parts:
        raise Refused("'..' in path: %r" % name)
    return "/".join(parts)


def is_picture_path(path):
    return path.startswith(PICTURE_DIR + "/")


def accept_dir(path):
    return path in ("", "data", PICTURE_DIR) or is_picture_path(path)


def stage(archive, staging):
    """Reads the whole archive into `staging`; returns the staged files as
    relative paths. Raises Refused on anything unexpected."""
    files = []
    with tarfile.open(archive, "r:*") as tar:
        for member in tar:
            path = clean_name(member.name)
            if member.isdir():
                if not accept_dir(path):
                    raise Refused("unexpected directory: %r" % member.name)
                os.makedirs(os.path.join(staging, path), mode=0o755, exist_ok=True)
                continue
            if not member.isreg():
                raise Refused("not a regular file (link, device or fifo): %r" % member.name)
            if path not in CATALOGUE_FILES and not is_picture_path(path):
                raise Refused("unexpected file: %r" % member.name)
            target = os.path.join(staging, path)
            os.makedirs(os.path.dirname(target), mode=0o755, exist_ok=True)
            source = tar.extractfile(member)
            with open(target, "wb") as out:
                shutil.copyfileobj(source, out)
            os.chmod(target, 0o644)
            if path in CATALOGUE_FILES:
                with open(target, "rb") as f:
                    if f.read(len(SQLITE_MAGIC)) != SQLITE_MAGIC:
                        raise Refused("not an SQLite database: %r" % member.name)
            files.append(path)
    if not files:
        raise Refused("no expected file in the archive")
    return files


def inside(base, path):
    base = os.path.realpath(base)
    return os.path.commonpath([base, os.path.realpath(path)]) == base


def install(staging, app_dir, files):
    for path in files:
        destination = os.path.join(app_dir, path)
        directory = os.path.dirname(destination)
        if not inside(app_dir, directory):
            raise Refused("destination leaves the application directory: %r" % path)
        os.makedirs(directory, mode=0o755, exist_ok=True)
        os.replace(os.path.join(staging, path), destination)


def main():
    app_dir, name = sys.argv[1], sys.argv[2]
    if not os.path.isabs(app_dir) or not os.path.isdir(app_dir):
        print("app_data_unpack: not an application directory: %r" % app_dir, file=sys.stderr)
        return 1
    if not name or "/" in name or name in (".", ".."):
        print("app_data_unpack: not an archive file name: %r" % name, file=sys.stderr)
        return 1
    archive = os.path.join(app_dir, name)
    if not os.path.isfile(archive) or os.path.islink(archive):
        print("app_data_unpack: no such archive: %r" % archive, file=sys.stderr)
        return 1
    # One run at a time; a run killed on its time limit leaves its staging
    # directory behind, and those would add up, archive after archive.
    lock = os.open(app_dir, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(lock, fcntl.LOCK_EX)
    for entry in os.listdir(app_dir):
        if entry.startswith(".unpack-"):
            shutil.rmtree(os.path.join(app_dir, entry), ignore_errors=True)
    staging = tempfile.mkdtemp(prefix=".unpack-", dir=app_dir)
    try:
        files = stage(archive, staging)
        install(staging, app_dir, files)
    except Refused as e:
        print("app_data_unpack: %s refused: %s" % (name, e), file=sys.stderr)
        return 1
    except (OSError, tarfile.TarError, EOFError) as e:
        print("app_data_unpack: %s failed: %s" % (name, e), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    print("app_data_unpack: %s: %d files in place" % (name, len(files)))
    return 0


sys.exit(main())
PYTHON
