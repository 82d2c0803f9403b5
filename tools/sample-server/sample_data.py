#!/usr/bin/python3
"""Builds the sample store data once per build tree, so that every sample
server started afterwards only copies it:

  repos/           the apt repositories (plain and signed, see make_repo.py)
  images.tar.gz    the picture archive
  db/*.db          the catalogue databases, with PLACEHOLDER where the server
                   address goes (the server puts its own address in at start)
  manifest.json    what lies where, and the key of the inputs it was built from

Building takes from a few seconds to a minute on a busy machine; a second run
with unchanged inputs only checks the manifest. Parallel callers wait for one
another on a lock, and a caller that waits says so every few seconds.

Usage: sample_data.py --out DIR [--catalogue FILE] [--catalogue-builder PROGRAM]
"""
import argparse
import fcntl
import hashlib
import io
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tarfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_repo  # noqa: E402
import pictures  # noqa: E402

PLACEHOLDER = "http://sample-base.invalid"
IMAGE_ARCHIVE = "images.tar.gz"
MANIFEST = "manifest.json"
_SOURCES = ("make_repo.py", "pictures.py", "sample_data.py")


def say(*args):
    """A progress line on standard output: it shows in the build log and
    tells a waiting sample server that the work goes on."""
    print("sample data:", *args, flush=True)


def input_key(catalogue_path, builder):
    """A hash of everything the data is made from."""
    h = hashlib.sha256()
    for path in [catalogue_path] + [os.path.join(HERE, s) for s in _SOURCES]:
        with open(path, "rb") as f:
            h.update(f.read())
    if builder:
        st = os.stat(builder)
        h.update(("%s:%d:%d" % (os.path.realpath(builder), st.st_size, st.st_mtime_ns)).encode())
    return h.hexdigest()[:16]


def read_manifest(out_dir):
    try:
        with open(os.path.join(out_dir, MANIFEST), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def is_complete(manifest, key):
    """The manifest belongs to these inputs and everything it names exists."""
    if not manifest or manifest.get("key") != key:
        return False
    files = [os.path.join(manifest.get("repo", ""), "Release"),
             os.path.join(manifest.get("signedRepo", ""), "InRelease"),
             manifest.get("imageArchive", "")]
    files += [os.path.join(manifest["dbDir"], n) for n in manifest.get("dbFiles", [])] if manifest.get("dbDir") else []
    return all(os.path.isfile(p) for p in files)


def write_image_archive(path, data):
    """The pictures the client unpacks into its application directory:
    data/images/<package>/icon for every app and driver."""
    names = [a["software"] for a in data.get("apps", [])] + [d["packageName"] for d in data.get("drivers", [])]
    tmp = path + ".tmp"
    with tarfile.open(tmp, "w:gz") as tar:
        for name in names:
            png = pictures.picture("icons", name)
            info = tarfile.TarInfo("data/images/%s/icon" % name)
            info.size = len(png)
            info.mtime = 1700000000
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(png))
    os.replace(tmp, path)


def build_databases(out_dir, catalogue_path, builder):
    """The catalogue database files, or None without a usable builder."""
    if not builder or not os.access(builder, os.X_OK):
        say("catalogue builder not found: no catalogue databases")
        return None, []
    db_dir = os.path.join(out_dir, "db")
    shutil.rmtree(db_dir, ignore_errors=True)
    os.makedirs(db_dir)
    res = subprocess.run([builder, "--catalogue", catalogue_path, "--out", db_dir, "--base-url", PLACEHOLDER],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if res.returncode != 0:
        raise RuntimeError("catalogue builder failed (%d): %s"
                           % (res.returncode, res.stdout.decode("utf-8", "replace")))
    return db_dir, sorted(n for n in os.listdir(db_dir) if n.endswith(".db"))


def lock_out_dir(out_dir):
    """Takes the build lock of out_dir, saying so while another process holds it."""
    lock = open(os.path.join(out_dir, ".lock"), "w")
    waited = 0.0
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if waited % 5.0 == 0:
                say("waiting for another process that builds it (%d s)" % waited)
            time.sleep(0.5)
            waited += 0.5


def build(out_dir, catalogue_path, data, builder, key):
    start = time.monotonic()
    cache = os.path.join(out_dir, "repos")
    count = len(make_repo.package_specs(data))
    say("building the apt repository (%d packages)" % count)
    repo = make_repo.ensure_repo(data, cache, progress=say)
    say("signing a copy of it")
    signed = make_repo.ensure_repo(data, cache, signed=True, progress=say)
    say("drawing the picture archive")
    images = os.path.join(out_dir, IMAGE_ARCHIVE)
    write_image_archive(images, data)
    say("writing the catalogue databases")
    db_dir, db_files = build_databases(out_dir, catalogue_path, builder)
    manifest = {"key": key, "repo": repo, "signedRepo": signed,
                "signedRepoKey": os.path.join(signed, "sample-store.gpg"),
                "imageArchive": images, "dbDir": db_dir, "dbFiles": db_files, "placeholder": PLACEHOLDER,
                "builder": os.path.realpath(builder) if builder else None}
    tmp = os.path.join(out_dir, MANIFEST + ".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)
    os.replace(tmp, os.path.join(out_dir, MANIFEST))
    say("ready in %.1f s (%s)" % (time.monotonic() - start, out_dir))
    return manifest


def ensure(out_dir, catalogue_path, builder=None):
    """The manifest of the data in out_dir, built first when it is missing,
    incomplete or made from other inputs."""
    builder = builder if builder and os.access(builder, os.X_OK) else None
    key = input_key(catalogue_path, builder)
    manifest = read_manifest(out_dir)
    if is_complete(manifest, key):
        return manifest
    os.makedirs(out_dir, exist_ok=True)
    with lock_out_dir(out_dir):
        manifest = read_manifest(out_dir)
        if is_complete(manifest, key):
            return manifest
        with open(catalogue_path, encoding="utf-8") as f:
            data = json.load(f)
        return build(out_dir, catalogue_path, data, builder, key)


def databases_for(manifest, base_url, target_dir):
    """Copies the catalogue databases into target_dir with the server address
    in place of the placeholder; returns their paths."""
    os.makedirs(target_dir, exist_ok=True)
    out = []
    for name in manifest.get("dbFiles", []):
        path = os.path.join(target_dir, name)
        shutil.copyfile(os.path.join(manifest["dbDir"], name), path)
        rebase(path, manifest["placeholder"], base_url)
        out.append(path)
    return out


def rebase(db_path, old, new):
    """Replaces `old` by `new` in every text column of every table."""
    con = sqlite3.connect(db_path)
    try:
        tables = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        for table in tables:
            for col in con.execute('PRAGMA table_info("%s")' % table.replace('"', '""')).fetchall():
                name = col[1].replace('"', '""')
                con.execute('UPDATE "%s" SET "%s" = replace("%s", ?, ?) WHERE typeof("%s") = \'text\''
                            % (table.replace('"', '""'), name, name, name), (old, new))
        con.commit()
    finally:
        con.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="the sample data directory of a build tree")
    ap.add_argument("--catalogue", default=os.path.join(HERE, "catalogue.json"))
    ap.add_argument("--catalogue-builder", default=os.environ.get("ZZ_CATALOGUE_BUILDER"))
    args = ap.parse_args()
    manifest = ensure(os.path.abspath(args.out), args.catalogue, args.catalogue_builder)
    # Touched, so a build system sees the step done even when nothing changed.
    os.utime(os.path.join(os.path.abspath(args.out), MANIFEST))
    if not manifest.get("dbDir"):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
