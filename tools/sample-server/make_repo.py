#!/usr/bin/python3
"""Builds the sample apt repository: one small .deb per catalogue app and
driver (plus older versions of a few, for upgrades, and the libraries the apps
depend on). Packages have no maintainer scripts; each installs
/usr/share/<pkg>/README, /usr/bin/<pkg> and, for apps and drivers,
/usr/share/applications/<pkg>.desktop. The program opens a small window that
names the app (see program_text), or for one app, in a terminal, prints it.

The repository is flat ("deb URL ./") and unsigned: list it as
    deb [trusted=yes] http://127.0.0.1:PORT/repo ./
Without [trusted=yes] apt refuses it (no Release signature), which is the
"unsigned repository" case. --signed builds a variant signed with a throwaway
key (InRelease, Release.gpg, and the public key as sample-store.gpg inside it).

Repositories are cached under a directory keyed by a hash of the package list
and of this script, so repeated runs reuse them.

Usage: make_repo.py [--catalogue FILE] [--cache DIR] [--signed] [--out DIR]
Prints the repository directory.
"""
import argparse
import fcntl
import gzip
import hashlib
import io
import json
import os
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAINTAINER = "Sample Store <sample@example.invalid>"


def package_specs(data):
    """Every package version of the repository, as a sorted list of dicts."""
    specs = []
    for app in data.get("apps", []):
        for version in [app["cversion"]] + app.get("olderVersions", []):
            specs.append({"package": app["software"], "version": version, "depends": app.get("depends", []),
                          "summary": app.get("entitle", app["software"]), "section": "utils", "desktop": True,
                          "title": app.get("title", "")})
    for lib in data.get("libraries", []):
        specs.append({"package": lib["package"], "version": lib["version"], "depends": lib.get("depends", []),
                      "summary": "sample shared files", "section": "libs", "desktop": False, "title": ""})
    for drv in data.get("drivers", []):
        for version in [drv["version"]] + drv.get("olderVersions", []):
            specs.append({"package": drv["packageName"], "version": version, "depends": [],
                          "summary": "sample driver", "section": "kernel", "desktop": True,
                          "title": drv.get("driveName", "")})
    return sorted(specs, key=lambda s: (s["package"], s["version"]))


def cache_key(specs, signed):
    h = hashlib.sha256()
    h.update(json.dumps(specs, sort_keys=True, ensure_ascii=False).encode("utf-8"))
    with open(os.path.abspath(__file__), "rb") as f:
        h.update(f.read())
    h.update(b"signed" if signed else b"plain")
    return h.hexdigest()[:16]


def default_cache():
    env = os.environ.get("ZZ_SAMPLE_REPO_CACHE")
    if env:
        return env
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "zuzuzozo-sample")


def file_version(version):
    return version.split(":", 1)[1] if ":" in version else version


MTIME = 1700000000


def tar_gz(entries):
    """A gzip-compressed tar of (path, bytes or None for a directory, mode)
    entries, owned by root as dpkg-deb --root-owner-group writes them."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        for path, data, mode in entries:
            info = tarfile.TarInfo(path)
            info.mtime, info.mode, info.uname, info.gname = MTIME, mode, "root", "root"
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def ar(members):
    """An ar archive of (name, bytes) members, the container of a .deb."""
    out = [b"!<arch>\n"]
    for name, data in members:
        out.append(("%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name, MTIME, 0, 0, "100644", len(data))).encode("ascii"))
        out.append(data + (b"\n" if len(data) % 2 else b""))
    return b"".join(out)


def data_entries(files):
    """Tar entries of the files (relative path -> (bytes, mode)) with every
    directory above them, parents first."""
    dirs = {"."}
    for rel in files:
        parts = rel.split("/")[:-1]
        dirs.update("./" + "/".join(parts[:i]) for i in range(1, len(parts) + 1))
    entries = [(d + "/" if d != "." else "./", None, 0o755) for d in sorted(dirs)]
    entries += [("./" + rel, data, mode) for rel, (data, mode) in sorted(files.items())]
    return entries


# The sample app whose desktop entry asks for a terminal.
TERMINAL_APPS = {"zz-hexedit"}


def program_text(spec):
    """The sample program: it prints its package and version. An app that
    runs in a terminal names itself there; the others open a small window
    that names them (the program ZZ_SAMPLE_WINDOW names, which the store's
    run provides), so that starting one shows."""
    pkg, version = spec["package"], spec["version"]
    name = shlex.quote(spec["title"] or pkg)
    text = "#!/bin/sh\necho %s\n" % shlex.quote("%s %s" % (pkg, version))
    if pkg in TERMINAL_APPS:
        return text + "echo %s %s\necho '按任意键关闭。'\n" % (name, shlex.quote(version))
    return text + ('[ -z "${ZZ_SAMPLE_WINDOW:-}" ] || exec "$ZZ_SAMPLE_WINDOW" %s %s\n'
                   % (name, shlex.quote(version)))


def package_files(spec):
    """The files a sample package installs, relative path -> (bytes, mode)."""
    pkg, version = spec["package"], spec["version"]
    files = {
        "usr/share/%s/README" % pkg: ("%s %s\nA sample package of the sample store.\n" % (pkg, version), 0o644),
        "usr/bin/%s" % pkg: (program_text(spec), 0o755),
    }
    if spec["desktop"]:
        files["usr/share/applications/%s.desktop" % pkg] = (
            "[Desktop Entry]\nType=Application\nName=%s\nName[zh_CN]=%s\nExec=/usr/bin/%s\n"
            "Icon=%s\nTerminal=%s\nCategories=Utility;\n"
            % (spec["summary"], spec["title"] or spec["summary"], pkg, pkg,
               "true" if pkg in TERMINAL_APPS else "false"), 0o644)
    return {rel: (text.encode("utf-8"), mode) for rel, (text, mode) in files.items()}


def control_fields(spec, installed_bytes):
    pkg = spec["package"]
    fields = [("Package", pkg), ("Version", spec["version"]), ("Architecture", "all"),
              ("Maintainer", MAINTAINER), ("Installed-Size", str(max(1, (installed_bytes + 1023) // 1024))),
              ("Section", spec["section"]), ("Priority", "optional")]
    if spec["depends"]:
        fields.append(("Depends", ", ".join(spec["depends"])))
    fields.append(("Description", "%s\n A sample package for the sample store (%s)." % (spec["summary"], pkg)))
    return fields


def stanza(fields):
    return "".join("%s: %s\n" % kv for kv in fields)


def build_deb(spec, out_dir):
    """Writes the .deb of a spec (no maintainer scripts) and returns its
    Packages stanza."""
    files = package_files(spec)
    fields = control_fields(spec, sum(len(d) for d, _ in files.values()))
    control = tar_gz([("./", None, 0o755), ("./control", stanza(fields).encode("utf-8"), 0o644)])
    deb = ar([("debian-binary", b"2.0\n"), ("control.tar.gz", control),
              ("data.tar.gz", tar_gz(data_entries(files)))])
    name = "%s_%s_all.deb" % (spec["package"], file_version(spec["version"]))
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(deb)
    index = [("Filename", "./" + name), ("Size", str(len(deb))), ("MD5sum", hashlib.md5(deb).hexdigest()),
             ("SHA1", hashlib.sha1(deb).hexdigest()), ("SHA256", hashlib.sha256(deb).hexdigest())]
    return stanza(fields[:-1] + index + fields[-1:])


def sign(repo):
    home = tempfile.mkdtemp(prefix="zz-gpg-")
    env = dict(os.environ, GNUPGHOME=home)
    try:
        def gpg(*args, **kw):
            subprocess.run(["gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", ""]
                           + list(args), check=True, env=env, cwd=repo, stdout=kw.get("stdout", subprocess.DEVNULL),
                           stderr=subprocess.PIPE)
        gpg("--quick-gen-key", "Sample Store <sample@example.invalid>", "ed25519", "sign", "never")
        gpg("--clearsign", "-o", "InRelease", "Release")
        gpg("-abs", "-o", "Release.gpg", "Release")
        with open(os.path.join(repo, "sample-store.gpg"), "wb") as f:
            gpg("--export", stdout=f)
    finally:
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(home, ignore_errors=True)


def write_repo(specs, repo, progress=None):
    """Writes every .deb into the directory repo and indexes them."""
    stanzas = []
    for done, spec in enumerate(specs, 1):
        stanzas.append(build_deb(spec, repo))
        if progress and (done % 30 == 0 or done == len(specs)):
            progress("%d of %d packages" % (done, len(specs)))
    write_index(repo, "\n".join(stanzas).encode("utf-8"))


def write_index(repo, packages=None):
    """Writes Packages, Packages.gz and Release of the flat repository repo;
    the Packages text is read from the .debs when not given."""
    if packages is None:
        packages = subprocess.run(["dpkg-scanpackages", "--multiversion", ".", "/dev/null"], cwd=repo,
                                  check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    with open(os.path.join(repo, "Packages"), "wb") as f:
        f.write(packages)
    with gzip.open(os.path.join(repo, "Packages.gz"), "wb") as f:
        f.write(packages)
    # Written outside the directory it describes, or it lists itself half-written.
    release = subprocess.run(["apt-ftparchive", "-o", "APT::FTPArchive::Release::Origin=SampleStore",
                              "-o", "APT::FTPArchive::Release::Label=SampleStore", "release", "."],
                             cwd=repo, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    with open(os.path.join(repo, "Release"), "wb") as f:
        f.write(release)


def with_added_debs(base, debs, target):
    """Copies the packages of the repository base and the .deb files debs
    into the new directory target and indexes them; returns target."""
    os.makedirs(target)
    for name in os.listdir(base):
        if name.endswith(".deb"):
            shutil.copy2(os.path.join(base, name), target)
    for deb in debs:
        shutil.copy2(deb, target)
    write_index(target)
    return target


def build_repo(specs, target, signed, progress=None, unsigned_copy=None):
    """Builds the repository into the new directory target, in a stage
    directory next to it that is named after it. A signed repository starts
    from a copy of the unsigned one when that is given."""
    work = tempfile.mkdtemp(prefix=stage_prefix(target), dir=os.path.dirname(target))
    try:
        repo = os.path.join(work, "repo")
        if unsigned_copy:
            shutil.copytree(unsigned_copy, repo)
        else:
            os.makedirs(repo)
            write_repo(specs, repo, progress)
        if signed:
            sign(repo)
        os.rename(repo, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def stage_prefix(target):
    return "stage-%s-" % os.path.basename(target)


def remove_stale_stages(target):
    """Stage directories of a build that was killed before it could clean up.
    Only the holder of the target's lock calls this, so none is in use."""
    parent = os.path.dirname(target)
    for name in os.listdir(parent):
        if name.startswith(stage_prefix(target)):
            shutil.rmtree(os.path.join(parent, name), ignore_errors=True)


def ensure_repo(data, cache_root=None, signed=False, progress=None):
    """The directory of the repository for the catalogue data, built when the
    cache does not hold it yet. Safe against parallel callers."""
    specs = package_specs(data)
    cache_root = cache_root or default_cache()
    os.makedirs(cache_root, exist_ok=True)
    key = cache_key(specs, signed)
    target = os.path.join(cache_root, ("repo-signed-" if signed else "repo-") + key)
    if os.path.isfile(os.path.join(target, "Release")):
        return target
    unsigned = os.path.join(cache_root, "repo-" + cache_key(specs, False))
    with open(os.path.join(cache_root, ".lock-" + key), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isfile(os.path.join(target, "Release")):
            shutil.rmtree(target, ignore_errors=True)
            remove_stale_stages(target)
            copy = unsigned if signed and os.path.isfile(os.path.join(unsigned, "Release")) else None
            build_repo(specs, target, signed, progress, copy)
    return target


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--catalogue", default=os.path.join(HERE, "catalogue.json"))
    ap.add_argument("--cache", default=None, help="cache directory (default: ~/.cache/zuzuzozo-sample)")
    ap.add_argument("--signed", action="store_true", help="sign the Release file with a throwaway key")
    ap.add_argument("--out", default=None, help="copy the repository to this directory")
    args = ap.parse_args()
    with open(args.catalogue, encoding="utf-8") as f:
        data = json.load(f)
    repo = ensure_repo(data, args.cache, args.signed)
    if args.out:
        shutil.copytree(repo, args.out, dirs_exist_ok=True)
        repo = os.path.abspath(args.out)
    print(repo)


if __name__ == "__main__":
    sys.exit(main())
