#!/usr/bin/python3
"""Installs, upgrades, removes and purges every package of the sample
repository (as the sample server serves it, the store's own packages added)
in a temporary root with dpkg --root --force-script-chrootless, which runs
maintainer scripts as root on this machine, and checks that nothing changed
outside that root.

/etc, /usr, /var/lib/dpkg and /opt are listed (path, kind, size, mtime)
before and after. /tmp, /var/tmp, /root and HOME, which other programs on the
machine write to at any time, are given to dpkg as empty private mounts of
its own (a mount namespace): whatever is left in them afterwards is what the
scripts wrote there. A canary package whose postinst writes into them shows
first that such a write is seen.

Usage: sample_packages_test.py SOURCE_DIR BUILD_DIR [STORE_DEB_DIR]
Exit 0 on success, 1 on a failure, 77 when not run as root.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

sys.dont_write_bytecode = True  # no cache files in the source tree
from scripttest import WAIT, Failure, check  # noqa: E402

LISTED = ["/etc", "/usr", "/var/lib/dpkg", "/opt"]
PRIVATE = ["/tmp", "/var/tmp", "/root"]


def under(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


# --- The host --------------------------------------------------------------------------

def listing(tops, skip):
    """Every entry below the tops except those below skip: path -> (mode,
    size, mtime)."""
    out = {}
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = [d for d in dirnames if not under(os.path.join(dirpath, d), skip)]
            for name in [""] + dirnames + filenames:
                path = os.path.join(dirpath, name) if name else dirpath
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                size = 0 if os.path.isdir(path) else st.st_size
                out[path] = (st.st_mode, size, st.st_mtime_ns)
    return out


def changed(before, after):
    return sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))


def private_mounts(home):
    """The directories dpkg gets as empty mounts of its own."""
    mounts = list(PRIVATE)
    if home and not any(under(home, m) for m in mounts) and os.path.isdir(home):
        mounts.append(home)
    return mounts


# --- The repository --------------------------------------------------------------------

def start_server(source, build, work, debs):
    args = [sys.executable, os.path.join(source, "tools/sample-server/server.py"), "--port", "0",
            "--heartbeat-port", "0", "--work-dir", os.path.join(work, "server"),
            "--sample-data", os.path.join(build, "sample-data")]
    for deb in debs:
        args += ["--add-deb", deb]
    env = dict(os.environ, ZZ_SAMPLE_REPO_CACHE=os.path.join(build, "sample-repo-cache"))
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, env=env)
    for line in server.stdout:
        if line.startswith("READY "):
            return server, json.loads(line[6:])
    server.wait()
    raise Failure("the sample server ended before its ready line (%s)" % server.returncode)


def stanzas(text):
    out = []
    for block in text.split("\n\n"):
        fields = {}
        for line in block.splitlines():
            if line and not line[0].isspace() and ":" in line:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        if "Package" in fields:
            out.append(fields)
    return out


def fetch_repository(repo_url, target):
    """Every package version the repository lists, downloaded: a list of
    (package, version, file)."""
    os.makedirs(target)
    with urllib.request.urlopen(repo_url + "/Packages", timeout=WAIT) as reply:
        index = stanzas(reply.read().decode("utf-8"))
    out = []
    for fields in index:
        path = os.path.join(target, os.path.basename(fields["Filename"]))
        with urllib.request.urlopen(repo_url + "/" + fields["Filename"].lstrip("./"), timeout=WAIT) as reply, \
                open(path, "wb") as f:
            shutil.copyfileobj(reply, f)
        out.append((fields["Package"], fields["Version"], path))
    return out


def older(a, b):
    return subprocess.run(["dpkg", "--compare-versions", a, "lt", b]).returncode == 0


def rounds(packages):
    """The files to install round by round: first the oldest version of every
    package, then each next version (an upgrade)."""
    by_name = {}
    for name, version, path in packages:
        by_name.setdefault(name, []).append((version, path))
    for versions in by_name.values():
        ordered = []
        for item in versions:
            at = next((i for i, o in enumerate(ordered) if older(item[0], o[0])), len(ordered))
            ordered.insert(at, item)
        versions[:] = ordered
    depth = max(len(v) for v in by_name.values())
    return [[v[k][1] for v in by_name.values() if len(v) > k] for k in range(depth)], sorted(by_name)


# --- dpkg in the root, in a mount namespace of its own ----------------------------------

def make_root(root):
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "var/log"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for f in ("var/lib/dpkg/status", "var/lib/dpkg/available"):
        open(os.path.join(root, f), "w").close()


def dpkg_commands(root, steps):
    base = "dpkg --root=%s --force-script-chrootless --force-depends --log=%s/var/log/dpkg.log" % (root, root)
    return [base + " " + " ".join(step) for step in steps]


def run_in_namespace(root, mounts, commands, leftovers):
    """Runs the commands (shell lines, quoted already) with every directory
    of mounts replaced by an empty private mount, then writes into the file
    leftovers what the commands left in them. The output of the commands."""
    script = ["set -e"]
    script += ["mount -t tmpfs -o mode=%o zz-private %s" % (os.stat(m).st_mode & 0o7777, quote(m)) for m in mounts]
    script += ["(%s) || { echo \"dpkg failed: $?\"; status=1; }" % c for c in commands]
    script += ["find %s -mindepth 1 > %s" % (" ".join(quote(m) for m in mounts), quote(leftovers)),
               "exit ${status:-0}"]
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", "\n".join(script)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=WAIT,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(r.returncode == 0, "a dpkg run in the root failed:\n%s" % r.stdout[-4000:])
    with open(leftovers) as f:
        return r.stdout, [line for line in f.read().splitlines() if line]


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def installed(root):
    r = subprocess.run(["dpkg-query", "--admindir=%s/var/lib/dpkg" % root, "-W", "-f=${Package} ${Status}\n"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in r.stdout.splitlines() if line}


# --- The checks --------------------------------------------------------------------------

def canary_deb(work, mounts):
    """A package whose postinst writes into every private mount."""
    stage = os.path.join(work, "canary")
    os.makedirs(os.path.join(stage, "DEBIAN"))
    with open(os.path.join(stage, "DEBIAN", "control"), "w") as f:
        f.write("Package: zz-canary\nVersion: 1\nArchitecture: all\nMaintainer: Test <t@example.invalid>\n"
                "Description: writes outside its root\n")
    # Into the mounts as given: a HOME below /tmp (a build tree there) is no
    # mount of its own and does not exist inside the empty /tmp.
    with open(os.path.join(stage, "DEBIAN", "postinst"), "w") as f:
        f.write("#!/bin/sh\nfor d in %s; do : > \"$d/zz-canary\"; done\n" % " ".join(quote(m) for m in mounts))
    os.chmod(os.path.join(stage, "DEBIAN", "postinst"), 0o755)
    deb = os.path.join(work, "zz-canary_1_all.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", stage, deb], check=True, stdout=subprocess.DEVNULL)
    return deb


def canary_is_seen(work, mounts):
    root = os.path.join(work, "canary-root")
    make_root(root)
    _, left = run_in_namespace(root, mounts, dpkg_commands(root, [["-i", canary_deb(work, mounts)]]),
                               os.path.join(work, "canary-left"))
    wanted = {os.path.join(m, "zz-canary") for m in mounts}
    check(set(left) == wanted, "the canary's writes outside its root were not all seen: %s" % left)
    check(not any(os.path.exists(p) for p in wanted), "the canary wrote on this machine")
    print("canary: its writes to %s were seen, none reached this machine" % ", ".join(mounts), flush=True)


def packages_stay_in_root(work, packages, mounts, skip):
    root = os.path.join(work, "root")
    make_root(root)
    install, names = rounds(packages)
    steps = [["-i"] + files for files in install] + [["--remove"] + names, ["--purge"] + names]
    before = listing(LISTED, skip)
    output, left = run_in_namespace(root, mounts, dpkg_commands(root, steps), os.path.join(work, "left"))
    after = listing(LISTED, skip)
    check(not left, "the package scripts wrote outside the root: %s" % left[:20])
    diff = changed(before, after)
    check(not diff, "this machine changed: %s" % diff[:20])
    states = installed(root)
    check(not any(s.split()[-1] != "not-installed" for s in states.values()),
          "not purged: %s" % {k: v for k, v in states.items() if not v.endswith("not-installed")})
    log = open(os.path.join(root, "var/log/dpkg.log")).read()
    missing = [n for n in names if " configure %s:" % n not in log]
    check(not missing, "never configured: %s\n%s" % (missing, output[-4000:]))
    print("%d packages (%d files, %d rounds) installed, upgraded, removed and purged: nothing changed "
          "outside the root" % (len(names), len(packages), len(install)), flush=True)


def main():
    source, build = sys.argv[1:3]
    store_dir = sys.argv[3] if len(sys.argv) > 3 else ""
    if os.geteuid() != 0:
        print("SKIP: the package scripts run as root and the check mounts private directories")
        return 77
    home = os.environ.get("HOME", "")
    mounts = private_mounts(home)
    base = build if not any(under(os.path.realpath(build), m) for m in mounts) else "/var/tmp"
    work = tempfile.mkdtemp(prefix="sample-packages-", dir=base)
    server = None
    try:
        canary_is_seen(work, [m for m in mounts if not under(work, m)])
        store_debs = sorted(os.path.join(store_dir, n) for n in os.listdir(store_dir)
                            if n.endswith(".deb")) if store_dir and os.path.isdir(store_dir) else []
        server, ready = start_server(source, build, work, store_debs)
        packages = fetch_repository(ready["repoUrl"], os.path.join(work, "debs"))
        server.terminate()
        server.wait(60)
        names = {p for p, _, _ in packages}
        check(len(names) > 50, "only %d packages in the sample repository" % len(names))
        check(not store_debs or "zeb-zuzuzozo" in names, "the store's package is not in the repository")
        packages_stay_in_root(work, packages, [m for m in mounts if not under(work, m)], work)
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    finally:
        if server and server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
