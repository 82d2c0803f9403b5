#!/usr/bin/python3
"""Root package daemon of the software store.

Started once per client with root rights as

    apt-get-bash.py PORT

Its first line of standard input must be the key of this run:

    key K        K: 64 hex digits, fresh for every run, known only to the
                 program that started the daemon (it is never on a command
                 line or in the environment, which other users can read)

Without it nothing is run: any other first line ends the daemon. Then it
reads line commands on standard input, one at a time:

    install P    install P from the archive files the client placed in apt's
                 archive directory (files apt still needs are fetched)
    upgrade P    upgrade the installed P from the configured repositories
    remove P [Q ...]
                 remove P and, with it, exactly the packages Q ... that the
                 user was shown as going with it ("remove P" alone takes P
                 alone). apt's simulation decides first, under dpkg's
                 frontend lock, which is then held until the removal is
                 done: when apt would also take any other package, install
                 or change one, leave one of the names where it is (a name
                 that is not installed, or only provided), or take one the
                 system needs ("Essential: yes", "Important: yes",
                 "Protected: yes", Priority "required" or "important", or a
                 dpkg selection "hold" in the dpkg status, a "name:arch"
                 judged as "name"), or when the dpkg status cannot be read,
                 nothing is removed and the final status is "refused". At
                 most 1024 names.
    exit         end (end of input ends it too)

and reports to the client in UDP datagrams to 127.0.0.1:PORT, fields
separated by ";":

    0 command word, 1 package, 2 status, 3 stage, 4 detail, 5 the key,
    6 percent (an integer, with "inprogress")

Any local user can send datagrams to that port, with any source address;
the key is what tells the receiver that a report is this daemon's.

Status words: "inprogress" (not final) and exactly one final word per
command: "success", "cache broken" (the package system needs a repair),
"downloadFailed", "manager failed" (apt or dpkg failed), "refused" (a
removal that would take more or less than was confirmed, or what the system
needs; nothing was removed), "bad command" or "bad package name" (the line
was refused; nothing was run). Reports of a removal name its first package.

The stage of a "refused" report says why, in one word: "needed" (the system
needs a package), "held" (a package is on hold), "others" (apt would take
packages that were not confirmed), "changes" (apt would install or change
packages), "missing" (a confirmed name would not go: it is not installed),
"locked" (another program keeps the package system locked), "status" (the
dpkg status cannot be read). Other final reports have the stage "failed"
or "done".

The work is done by apt-get, which honours APT_CONFIG, so the daemon can be
pointed at another root.
"""

import errno
import fcntl
import hashlib
import mmap
import os
import re
import selectors
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse

COMMANDS = ("install", "upgrade", "remove")
# The most packages one confirmed removal may name.
MAX_REMOVE_NAMES = 1024
# The dpkg status is read whole for a removal's check; a larger one refuses it.
MAX_STATUS_BYTES = 256 << 20
# How long a removal waits for another program's hold on the package system.
FRONTEND_LOCK_WAIT = 600
# The priorities whose packages the store never removes.
NEEDED_PRIORITIES = ("required", "important")
# Debian policy: at least two characters of [a-z0-9+.-], starting with a
# letter or digit; an architecture qualifier may follow (it never ends in
# "-", which apt-get would read as "remove").
PACKAGE_RE = re.compile(r"\A[a-z0-9][a-z0-9+.-]+(:[a-z0-9]([a-z0-9-]*[a-z0-9])?)?\Z")
KEY_RE = re.compile(r"\Akey ([0-9a-f]{64})\Z")
URI_RE = re.compile(r"\A'([^']*)' (\S+) (\d+) (\S+)\Z")
# apt's name of an archive file: package, version and architecture, with
# ":" (and anything unusual) %-quoted.
ARCHIVE_NAME_RE = re.compile(r"\A([^_/]+)_([^_/]+)_([^_/]+)\.deb\Z")
# apt's names of the hash kinds (as in "SHA256:<hex>") and hashlib's.
HASH_KINDS = {"SHA512": "sha512", "SHA256": "sha256", "SHA1": "sha1", "MD5Sum": "md5"}
# The hash fields of a package index stanza that are strong enough to trust.
INDEX_HASHES = (("SHA512", "sha512"), ("SHA256", "sha256"))
# Archive files the client placed for a command were copied after the
# previous command was taken, give or take the copy itself and the time its
# line took to arrive; anything older is left to apt to fetch.
PLACED_SLACK = 300
# Extensions of the package lists apt may keep compressed.
COMPRESSED = ("gz", "xz", "bz2", "lzma", "lz4", "zst")
# apt-get takes a name it does not know as a regular expression or a glob
# (so "lib." would install every package it matches); only patterns ("?...",
# which no package name is) are such then.
EXACT_NAMES = ["-o", "APT::Cmd::Pattern-Only=true"]
APT_OPTIONS = EXACT_NAMES + [
    "-y", "-q",
    "-o", "Dpkg::Options::=--force-confdef",
    "-o", "Dpkg::Options::=--force-confold",
    "-o", "DPkg::Lock::Timeout=600",
]
# A removal takes what it names and what depends on it, never packages
# that merely became unused.
NO_AUTOREMOVE = ["-o", "APT::Get::AutomaticRemove=false"]
# For apt run while the daemon holds dpkg's frontend lock (FrontendLock):
# apt would wait for that lock itself; dpkg still takes its own.
LOCK_HELD = ["-o", "Debug::NoLocking=true"]


def log(*parts):
    print("apt-get-bash:", *parts, file=sys.stderr, flush=True)


def field(text):
    """A value made safe for one datagram field."""
    return " ".join(str(text).replace(";", ",").split())[:400]


class Reporter:
    def __init__(self, port, key):
        self.address = ("127.0.0.1", port)
        self.key = key
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(self, word, pkg, status, stage="", detail="", percent=""):
        fields = [field(f) for f in (word, pkg, status, stage, detail)]
        text = ";".join(fields + [self.key, field(percent)])
        try:
            self.sock.sendto(text.encode("utf-8"), self.address)
        except OSError as err:
            log("cannot send reply:", err)


class Progress:
    """Turns apt's status lines into one rising percentage: the download
    phase (when there is one) fills the first half, dpkg's work the rest."""

    def __init__(self, reporter, word, pkg):
        self.reporter, self.word, self.pkg = reporter, word, pkg
        self.downloaded = False
        self.last = -1

    def status_line(self, line):
        parts = line.split(":", 3)
        if len(parts) < 4:
            return
        kind, _, value, message = parts
        try:
            value = float(value)
        except ValueError:
            return
        if kind == "dlstatus":
            self.downloaded = True
            percent = value / 2
        elif kind == "pmstatus":
            percent = 50 + value / 2 if self.downloaded else value
        else:
            return
        percent = int(max(0, min(100, percent)))
        if percent > self.last:
            self.last = percent
            self.reporter.send(self.word, self.pkg, "inprogress", kind, message, str(percent))


def apt_env(locked=False):
    """The environment of apt; `locked`: the daemon holds dpkg's frontend
    lock for it (FrontendLock)."""
    env = dict(os.environ)
    env.update(LC_ALL="C", LANGUAGE="C", DEBIAN_FRONTEND="noninteractive",
               APT_LISTCHANGES_FRONTEND="none")
    env.pop("DPKG_FRONTEND_LOCKED", None)
    if locked:
        env["DPKG_FRONTEND_LOCKED"] = "1"
    return env


def run_quiet(args, locked=False):
    """Runs a command; returns (exit code, output)."""
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=apt_env(locked), timeout=600)
    except (OSError, subprocess.TimeoutExpired) as err:
        return 1, str(err)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def run_apt(args, progress, locked=False):
    """Runs apt-get with its status channel wired to `progress`; returns
    (exit code, output)."""
    status_read, status_write = os.pipe()
    cmd = ["apt-get"] + APT_OPTIONS + ["-o", "APT::Status-Fd=%d" % status_write] + args
    try:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, pass_fds=(status_write,), env=apt_env(locked))
    except OSError as err:
        os.close(status_read)
        os.close(status_write)
        return 1, str(err)
    os.close(status_write)
    output = bytearray()
    pending = bytearray()
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ, "out")
    sel.register(status_read, selectors.EVENT_READ, "status")
    open_channels = 2
    while open_channels:
        for key, _ in sel.select():
            fd = key.fd
            chunk = os.read(fd, 65536)
            if not chunk:
                sel.unregister(key.fileobj)
                open_channels -= 1
                continue
            if key.data == "out":
                output += chunk
                del output[:-65536]
                continue
            pending += chunk
            while b"\n" in pending:
                line, _, rest = bytes(pending).partition(b"\n")
                pending = bytearray(rest)
                progress.status_line(line.decode("utf-8", "replace"))
    sel.close()
    os.close(status_read)
    proc.stdout.close()
    return proc.wait(), output.decode("utf-8", "replace")


def classify_failure(output):
    if ("dpkg was interrupted" in output or "Unmet dependencies" in output
            or "--fix-broken" in output or "-f install" in output):
        return "cache broken"
    if "Failed to fetch" in output or "Unable to fetch some archives" in output:
        return "downloadFailed"
    return "manager failed"


def last_error(output):
    errors = [l for l in output.splitlines() if l.startswith(("E:", "dpkg:"))]
    return errors[-1] if errors else (output.strip().splitlines() or [""])[-1]


APT_DIRS = {}


# apt's configuration values the daemon needs, with apt-config's kind of
# each (directory, file or plain value).
APT_VALUES = (("Dir::Cache::Archives", "/d"), ("Dir::State::lists", "/d"),
              ("Dir::State::status", "/f"), ("APT::Architecture", ""))


def apt_dir(key):
    """A value of apt's configuration, asked once per daemon (the
    configuration comes from files root owns and APT_CONFIG, fixed at start)."""
    if not APT_DIRS:
        keys = [name for name, _ in APT_VALUES]
        args = ["apt-config", "shell"]
        for i, (name, kind) in enumerate(APT_VALUES):
            args += ["VALUE%d" % i, name + kind]
        rc, out = run_quiet(args)
        if rc != 0:
            return None
        values = dict(t.split("=", 1) for t in shlex.split(out) if "=" in t)
        for i, name in enumerate(keys):
            APT_DIRS[name] = values.get("VALUE%d" % i)
    return APT_DIRS.get(key)


def copy_verified(src_dir, name, dest_dir, size, expected):
    """Copies src_dir/name into dest_dir while hashing the bytes copied, and
    keeps the copy only when they are exactly the `size` bytes whose hash the
    package index gives. What apt later installs is that copy, in a directory
    no caller can write to, so nothing placed in apt's archive directory
    after the check can be installed in its stead."""
    try:
        fd = os.open(os.path.join(src_dir, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return False
    target = os.path.join(dest_dir, name)
    digests = {algo: hashlib.new(algo) for _, algo in expected}
    copied = 0
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return False
        with open(target, "wb") as out:
            while copied <= size:
                block = os.read(fd, min(1 << 20, size + 1 - copied))
                if not block:
                    break
                copied += len(block)
                for digest in digests.values():
                    digest.update(block)
                out.write(block)
    finally:
        os.close(fd)
    if copied == size and all(digests[algo].hexdigest() == value.lower()
                              for value, algo in expected):
        return True
    os.unlink(target)
    return False


def print_uris(pkg, archives):
    """apt's plan for installing `pkg` when `archives` is its archive
    directory: (exit code, output, [(file name, size, [(hash, algorithm)])]).
    The hash is the one the package index (which apt checked) gives."""
    rc, out = run_quiet(["apt-get", "install", "--print-uris", "-y", "-qq"] + EXACT_NAMES
                        + ["-o", "Dir::Cache::Archives=%s/" % archives, pkg])
    files = []
    for line in out.splitlines():
        m = URI_RE.match(line.strip())
        if m:
            files.append((m.group(2), int(m.group(3)), expected_hash(m.group(4))))
    return rc, out, files


def expected_hash(text):
    """[(hex digest, hashlib name)] for apt's "SHA256:..." form; [] for a
    kind this script cannot check."""
    kind, _, value = text.partition(":")
    if kind not in HASH_KINDS or not re.fullmatch(r"[0-9a-fA-F]+", value):
        return []
    return [(value, HASH_KINDS[kind])]


def private_archives(archives):
    """A fresh directory only root can write to, for one command's archives
    (readable, so that apt's download sandbox can reach its partial/)."""
    parent = os.path.dirname(os.path.normpath(archives)) if archives else None
    try:
        private = tempfile.mkdtemp(prefix=".zz-install-", dir=parent)
    except OSError:
        private = tempfile.mkdtemp(prefix="zz-install-")
    os.chmod(private, 0o755)
    os.mkdir(os.path.join(private, "partial"), 0o700)
    return private


def prepare_archives(pkg, archives, private, placed_since):
    """Copies into `private` the archives the client placed in apt's archive
    directory that match the package index (apt would trust a file there by
    its size alone); apt fetches the rest itself. Returns (exit code, output)
    of the dry run when one was needed."""
    if not archives:
        return 0, ""
    index = index_files(apt_dir("Dir::State::lists"))
    if index is None:
        return prepare_from_plan(pkg, archives, private)
    placed = placed_archives(archives, placed_since)
    for name, entries in index_entries(index, placed).items():
        if entries and not any(copy_verified(archives, name, private, size, expected)
                               for size, expected in entries):
            drop_archive(archives, name)
    return 0, ""


def prepare_from_plan(pkg, archives, private):
    """prepare_archives by apt's own plan, for package lists only apt can
    read (compressed ones)."""
    rc, out, files = print_uris(pkg, private)
    if rc != 0:
        return rc, out
    for name, size, expected in files:
        if "/" in name or not os.path.lexists(os.path.join(archives, name)):
            continue
        if not expected or not copy_verified(archives, name, private, size, expected):
            drop_archive(archives, name)
    return rc, out


def drop_archive(archives, name):
    log("removed an archive file that does not match the package index:", name)
    try:
        os.unlink(os.path.join(archives, name))
    except OSError:
        pass


def placed_archives(archives, since):
    """Names of the archive files changed since `since` (a file's change
    time is set by the kernel, so no caller can date a file back)."""
    names = []
    try:
        entries = os.scandir(archives)
    except OSError:
        return names
    with entries:
        for entry in entries:
            if not ARCHIVE_NAME_RE.match(entry.name):
                continue
            try:
                if entry.stat(follow_symlinks=False).st_ctime >= since:
                    names.append(entry.name)
            except OSError:
                pass
    return names


def index_files(lists):
    """The package index files in apt's lists directory, or None when some
    are stored compressed (then only apt reads them) or there is none."""
    try:
        names = os.listdir(lists) if lists else []
    except OSError:
        return None
    files = []
    for name in names:
        stem, _, extension = name.rpartition(".")
        if name.endswith("_Packages"):
            files.append(os.path.join(lists, name))
        elif stem.endswith("_Packages") and extension in COMPRESSED:
            return None
    return files or None


def index_entries(index, archive_names):
    """{archive file name: [(size, [(hash, algorithm)])]}, from every index
    stanza of the same package, version and architecture as the file. The
    lists are what apt checked against the repositories' signatures and only
    root writes them."""
    wanted = {}
    entries = {}
    for archive_name in archive_names:
        m = ARCHIVE_NAME_RE.match(archive_name)
        if m:
            name, version, arch = (urllib.parse.unquote(part) for part in m.groups())
            wanted.setdefault(name, []).append((archive_name, version, arch))
            entries[archive_name] = []
    for fields in stanzas(index, wanted):
        for archive_name, version, arch in wanted[fields["Package"]]:
            if fields.get("Version") == version and fields.get("Architecture") == arch:
                entry = index_entry(fields)
                if entry:
                    entries[archive_name].append(entry)
    return entries


def index_entry(fields):
    """(size, [(hash, algorithm)]) of a stanza; None without a strong hash."""
    expected = [(fields[key], algo) for key, algo in INDEX_HASHES
                if re.fullmatch(r"[0-9a-fA-F]+", fields.get(key, ""))]
    if not expected or not fields.get("Size", "").isdigit():
        return None
    return int(fields["Size"]), expected


def stanzas(index, names):
    """The fields of every stanza of the packages `names` in the index files,
    found in one pass over each file."""
    if not names:
        return
    alternatives = b"|".join(re.escape(name.encode("utf-8")) for name in names)
    # The line end in front lets the search run at the speed of a plain find.
    later = re.compile(rb"\nPackage: (?:" + alternatives + rb")\n")
    first = re.compile(rb"Package: (?:" + alternatives + rb")\n")
    for path in index:
        try:
            with open(path, "rb") as f, map_whole(f) as text:
                starts = [0] if first.match(text) else []
                starts += [m.start() + 1 for m in later.finditer(text)]
                for at in starts:
                    end = text.find(b"\n\n", at)
                    yield parse_stanza(text[at:end if end >= 0 else len(text)])
        except (OSError, ValueError):
            continue


def map_whole(f):
    """The file mapped read-only, its pages brought in at once (one call
    instead of a fault per page: the lists run to tens of megabytes)."""
    flags = mmap.MAP_SHARED | getattr(mmap, "MAP_POPULATE", 0)
    return mmap.mmap(f.fileno(), 0, flags=flags, prot=mmap.PROT_READ)


def parse_stanza(raw):
    fields = {}
    for line in raw.decode("utf-8", "replace").split("\n"):
        key, sep, value = line.partition(":")
        if sep and not line[:1].isspace():
            fields.setdefault(key, value.strip())
    return fields


def known_to_apt(pkg):
    """Whether apt knows the name exactly. apt-get reads a trailing "+" or
    "-" of a name it does not know as "install" or "remove" ("install foo-"
    removes foo); names such as "g++" are real, so only apt can tell."""
    name = pkg.partition(":")[0]
    if not name.endswith(("+", "-")):
        return True
    rc, out = run_quiet(["apt-cache", "--all-names", "pkgnames", name])
    return rc == 0 and name in out.splitlines()


def installed_per_apt(pkg):
    """Whether apt's view of the dpkg status has the package installed."""
    rc, out = run_quiet(["apt-cache", "policy", pkg])
    if rc != 0:
        return False
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key == "Installed":
            return value.strip() not in ("", "(none)")
    return False


def install_or_upgrade(word, pkg, archives, private, progress, placed_since):
    use_private = ["-o", "Dir::Cache::Archives=%s/" % private]
    if word == "install":
        rc, out = prepare_archives(pkg, archives, private, placed_since)
        if rc == 0:
            rc, out = run_apt(use_private + ["install", pkg], progress)
        return rc, out
    rc, out = run_apt(use_private + ["install", "--only-upgrade", pkg], progress)
    # apt-get skips a package that is not installed and still exits 0.
    if rc == 0 and not installed_per_apt(pkg):
        rc, out = 1, "E: %s is not installed, so it cannot be upgraded" % pkg
    return rc, out


class Refused(Exception):
    """A removal that must not run: (stage word, final detail)."""


class AptFailed(Exception):
    """apt's simulation failed: (exit code, output), reported as apt's
    failures are."""


def canonical(name, native):
    """A package name as apt's simulation prints it: the architecture only
    when it is not the native one ("all" is native too)."""
    bare, _, arch = name.partition(":")
    return bare if arch in ("", native, "all") else name


def needed_packages(path):
    """{name: reason} of the packages the dpkg status marks as needed by the
    system or holds, for every architecture under its bare name; Refused when
    the status cannot be read (nothing is removed then)."""
    if not path:
        raise Refused("status", "E: apt names no dpkg status file")
    try:
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size > MAX_STATUS_BYTES:
                raise Refused("status", "E: the dpkg status is larger than %d bytes" % MAX_STATUS_BYTES)
            text = f.read(MAX_STATUS_BYTES + 1)
    except OSError as err:
        raise Refused("status", "E: cannot read the dpkg status: %s" % err.strerror)
    needed = {}
    for raw in re.split(rb"\n[ \t\r]*\n", text):
        fields = status_fields(raw)
        reason = needed_reason(fields)
        bare = fields.get("Package", [""])[0].partition(":")[0]
        # A hold of any architecture's copy is what apt stops at first.
        if reason and bare and (bare not in needed or reason == "Status: hold"):
            needed[bare] = reason
    return needed


def status_fields(raw):
    """{field: [every value it is given]} of one status stanza: a field given
    twice counts with each of its values."""
    fields = {}
    for line in raw.decode("utf-8", "replace").split("\n"):
        key, sep, value = line.partition(":")
        if sep and not line[:1].isspace():
            fields.setdefault(key, []).append(value.strip())
    return fields


def needed_reason(fields):
    """Why the store never removes the package of a status stanza ("Status:
    hold ..." first: apt would stop at a held package), or None."""
    if any(value.split()[:1] == ["hold"] for value in fields.get("Status", [])):
        return "Status: hold"
    for flag in ("Essential", "Important", "Protected"):
        if any(value.lower() == "yes" for value in fields.get(flag, [])):
            return flag + ": yes"
    for value in fields.get("Priority", []):
        if value.lower() in NEEDED_PRIORITIES:
            return "Priority: " + value.lower()
    return None


def simulated_removal(names):
    """(packages apt would remove, packages it would install or change) for
    "remove names", by apt's own simulation."""
    rc, out = run_quiet(["apt-get", "-s", "-q"] + EXACT_NAMES + NO_AUTOREMOVE + LOCK_HELD
                        + ["remove"] + names, locked=True)
    if rc != 0:
        raise AptFailed(rc, out)
    removed, changed = set(), set()
    for line in out.splitlines():
        word, _, rest = line.partition(" ")
        if word in ("Remv", "Purg") and rest:
            removed.add(rest.split()[0])
        elif word in ("Inst", "Conf") and rest:
            changed.add(rest.split()[0])
    return removed, changed


def check_removal(names):
    """Raises Refused unless removing `names` takes only those packages and
    none the system needs (AptFailed when apt cannot tell)."""
    native = apt_dir("APT::Architecture") or ""
    confirmed = {canonical(name, native) for name in names}
    needed = needed_packages(apt_dir("Dir::State::status"))
    removed, changed = simulated_removal(names)
    for name in sorted(confirmed | removed):
        bare = name.partition(":")[0]
        reason = needed.get(bare)
        if reason == "Status: hold":
            raise Refused("held", "E: %s is held (%s)" % (bare, reason))
        if reason:
            raise Refused("needed", "E: %s is needed by the system (%s)" % (bare, reason))
    staying = confirmed - removed
    if staying:
        raise Refused("missing", "E: the removal would not take: " + " ".join(sorted(staying))
                      + " (not installed)")
    others = removed - confirmed
    if others:
        raise Refused("others", "E: the removal would also take packages that were not confirmed: "
                      + " ".join(sorted(others)))
    if changed:
        raise Refused("changes", "E: the removal would also install or change: "
                      + " ".join(sorted(changed)))


class FrontendLock:
    """dpkg's frontend lock of the package system apt works on, held from
    the check of a removal to its end, so that no other apt or dpkg changes
    what the check saw. apt and dpkg run under it are told it is held."""

    def __enter__(self):
        status = apt_dir("Dir::State::status")
        if not status:
            raise Refused("status", "E: apt names no dpkg status file")
        path = os.path.join(os.path.dirname(status), "lock-frontend")
        try:
            self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o640)
        except OSError as err:
            raise Refused("locked", "E: cannot open %s: %s" % (path, err.strerror))
        deadline = time.monotonic() + FRONTEND_LOCK_WAIT
        while True:
            try:
                fcntl.lockf(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return self
            except OSError as err:
                if err.errno not in (errno.EACCES, errno.EAGAIN) or time.monotonic() > deadline:
                    os.close(self.fd)
                    raise Refused("locked", "E: the package system stays locked by another program")
            time.sleep(1)

    def __exit__(self, *exc):
        os.close(self.fd)
        return False


def remove_confirmed(names, progress):
    """(exit code, output) of removing exactly `names`; Refused when apt
    would take more or what the system needs."""
    with FrontendLock():
        try:
            check_removal(names)
        except AptFailed as failure:
            return failure.args
        return run_apt(NO_AUTOREMOVE + LOCK_HELD + ["remove"] + names, progress, locked=True)


def do_command(reporter, word, names, placed_since):
    pkg = names[0]
    progress = Progress(reporter, word, pkg)
    reporter.send(word, pkg, "inprogress", "start", "", "0")
    unknown = [name for name in names if not known_to_apt(name)]
    if unknown:
        detail = "E: Unable to locate package %s" % unknown[0]
        log(word, pkg, "manager failed:", detail)
        reporter.send(word, pkg, "manager failed", "failed", detail)
        return
    if word == "remove":
        try:
            rc, out = remove_confirmed(names, progress)
        except Refused as refusal:
            why, detail = refusal.args
            log(word, " ".join(names), "refused:", detail)
            reporter.send(word, pkg, "refused", why, detail)
            return
    else:
        # apt reads and writes archives only in a fresh directory of its own.
        archives = apt_dir("Dir::Cache::Archives")
        private = private_archives(archives)
        try:
            rc, out = install_or_upgrade(word, pkg, archives, private, progress, placed_since)
        finally:
            shutil.rmtree(private, ignore_errors=True)
    if rc == 0:
        reporter.send(word, pkg, "success", "done", "", "100")
        return
    status = classify_failure(out)
    detail = last_error(out)
    log(word, pkg, status + ":", detail)
    reporter.send(word, pkg, status, "failed", detail)


# When the daemon started, later when it took its latest command.
COMMAND_TAKEN = [time.time()]


def handle_line(reporter, raw):
    """Returns False when the daemon should end."""
    text = raw.decode("latin-1").strip()
    if not text:
        return True
    if text == "exit":
        return False
    parts = text.split()
    word, names = parts[0], parts[1:]
    most = MAX_REMOVE_NAMES if word == "remove" else 1
    if word not in COMMANDS or not 1 <= len(names) <= most:
        reporter.send(word, names[0] if names else "", "bad command")
        return True
    if not all(PACKAGE_RE.match(name) for name in names):
        reporter.send(word, names[0], "bad package name")
        return True
    since = COMMAND_TAKEN[0] - PLACED_SLACK
    COMMAND_TAKEN[0] = time.time()
    do_command(reporter, word, names, since)
    return True


def read_key():
    """(key, the input read after its line), or (None, b"") when the first
    line is no key. Blank lines before it are skipped; the line is bounded."""
    buffered = b""
    while True:
        while b"\n" in buffered:
            line, _, buffered = buffered.partition(b"\n")
            text = line.decode("latin-1").strip()
            if text:
                m = KEY_RE.match(text)
                return (m.group(1), buffered) if m else (None, b"")
        if len(buffered) > 256:
            return None, b""
        try:
            chunk = os.read(0, 4096)
        except InterruptedError:
            continue
        if not chunk:
            return None, b""
        buffered += chunk


def main(argv):
    if len(argv) != 2 or not argv[1].isdigit() or not 0 < int(argv[1]) < 65536:
        print("usage: apt-get-bash.py PORT", file=sys.stderr)
        return 2
    key, buffered = read_key()
    if key is None:
        log("no key on the first line of input; nothing is run")
        return 2
    reporter = Reporter(int(argv[1]), key)
    while True:
        while b"\n" in buffered:
            line, _, buffered = buffered.partition(b"\n")
            if not handle_line(reporter, line):
                return 0
        # "exit" may come without a line end while the input stays open.
        if buffered.strip() == b"exit":
            return 0
        try:
            chunk = os.read(0, 4096)
        except InterruptedError:
            continue
        if not chunk:
            if buffered.strip():
                handle_line(reporter, buffered)
            return 0
        buffered += chunk


if __name__ == "__main__":
    sys.exit(main(sys.argv))
