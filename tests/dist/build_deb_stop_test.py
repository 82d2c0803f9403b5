#!/usr/bin/python3
"""The store package is never left cut under its own name: scripts/build-deb.sh
stopped by Ctrl-C, or failing, while dpkg-deb writes the package leaves no
file that a later run (which reuses a package newer than the programs) would
take for the package, and nothing of its own either, in the package's
directory or the temporary one.

Usage: build_deb_stop_test.py SOURCE_DIR BUILD_DIR
"""
import glob
import os
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from scripttest import Failure, WAIT, check, wait_for  # noqa: E402

# A dpkg-deb that makes its temporary directory as dpkg-deb does, writes
# the head of an archive to the path it was given, says so, and then fails
# or waits to be stopped.
STAND_IN = r'''#!/bin/sh
for out; do :; done
mkdir -p "${TMPDIR:-/tmp}/dpkg-deb.stand-in"
printf '!<arch>\ndebian-binary   ' >"$out"
echo "writing $out" >&2
[ "$ZZ_TEST_DPKG_DEB" = fail ] && exit 2
exec sleep 600
'''


def leftovers(outdir):
    return sorted(os.listdir(outdir))


def build(source, build_dir, bindir, outdir, tmpdir, how):
    env = dict(os.environ, PATH=bindir + ":" + os.environ["PATH"], ZZ_BUILD_DIR=build_dir,
               ZZ_DEB_CLIENT="/nonexistent", ZZ_TEST_DPKG_DEB=how, TMPDIR=tmpdir)
    proc = subprocess.Popen(["bash", "scripts/build-deb.sh", "1.0-1", outdir], cwd=source, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    if how == "stop":
        # Ctrl-C once the package is being written, as a terminal sends it.
        wait_for("package being written", lambda: leftovers(outdir))
        os.killpg(proc.pid, signal.SIGINT)
    try:
        _, err = proc.communicate(timeout=WAIT)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
    check(proc.returncode != 0, "%s: build-deb.sh succeeded: %s" % (how, err))
    check("writing " in err, "%s: the stand-in dpkg-deb was not used: %s" % (how, err))
    check(not glob.glob(os.path.join(outdir, "*.deb")),
          "%s: a cut package is left under the package's name: %r" % (how, leftovers(outdir)))
    check(not leftovers(outdir), "%s: build-deb.sh left %r" % (how, leftovers(outdir)))
    check(not leftovers(tmpdir), "%s: left in the temporary directory: %r" % (how, leftovers(tmpdir)))
    print("%s while the package is written: nothing left" % how, flush=True)


def main():
    source, build_dir = sys.argv[1], sys.argv[2]
    try:
        with tempfile.TemporaryDirectory() as scratch:
            bindir = os.path.join(scratch, "bin")
            os.mkdir(bindir)
            stand_in = os.path.join(bindir, "dpkg-deb")
            with open(stand_in, "w") as f:
                f.write(STAND_IN)
            os.chmod(stand_in, 0o755)
            for how in ("fail", "stop"):
                outdir = os.path.join(scratch, "out-" + how)
                tmpdir = os.path.join(scratch, "tmp-" + how)
                os.mkdir(outdir)
                os.mkdir(tmpdir)
                build(source, build_dir, bindir, outdir, tmpdir, how)
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
