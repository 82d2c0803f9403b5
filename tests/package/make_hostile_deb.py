#!/usr/bin/python3
"""Writes a package archive named and sized like a genuine one whose
maintainer script leaves the file "hostile-script-ran" in the root it is
installed into ($DPKG_ROOT, or /):

    make_hostile_deb.py GENUINE.deb OUT.deb

The size is matched with a trailing archive member, which dpkg ignores.
"""
import os
import subprocess
import sys
import tempfile


def main():
    genuine, out = sys.argv[1:3]
    pkg, version, arch = os.path.basename(genuine)[:-4].split("_")
    with tempfile.TemporaryDirectory() as work:
        stage = os.path.join(work, "stage")
        os.makedirs(os.path.join(stage, "DEBIAN"), mode=0o755)
        with open(os.path.join(stage, "DEBIAN", "control"), "w") as f:
            f.write("Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: x\nDescription: x\n"
                    % (pkg, version, arch))
        script = os.path.join(stage, "DEBIAN", "postinst")
        with open(script, "w") as f:
            f.write('#!/bin/sh\n>"$DPKG_ROOT/hostile-script-ran"\n')
        os.chmod(script, 0o755)
        built = os.path.join(work, "out.deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "-z9", "-b", stage, built],
                       check=True, stdout=subprocess.DEVNULL)
        with open(built, "rb") as f:
            data = f.read()
    pad = os.path.getsize(genuine) - len(data) - 60
    if pad < 0 or len(data) % 2:
        sys.exit("hostile archive too large: %d bytes" % len(data))
    data += b"%-16s%-12s%-6s%-6s%-8s%-10d`\n" % (b"_pad", b"0", b"0", b"0", b"100644", pad)
    data += b"\0" * pad
    with open(out, "wb") as f:
        f.write(data)


main()
