#!/usr/bin/python3
"""Stands in for apt-get-bash.py in Backend tests.

    fake-package-script.py PORT

Appends every line it reads to $FAKE_SCRIPT_DIR/received. For a command
"WORD PKG", when $FAKE_SCRIPT_DIR/status-after exists it first copies that
file over the root's dpkg status, then sends each line of
$FAKE_SCRIPT_DIR/reply as a datagram to 127.0.0.1:PORT, with %w and %p
replaced by the command word and the package. No reply file: no reply.
"""
import os
import shutil
import socket
import sys

port = int(sys.argv[1])
work = os.environ["FAKE_SCRIPT_DIR"]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

for raw in sys.stdin.buffer:
    line = raw.decode("latin-1")
    with open(os.path.join(work, "received"), "a") as f:
        f.write(line.rstrip("\r\n") + "\n")
    parts = line.split()
    if parts == ["exit"]:
        break
    if len(parts) != 2:
        continue
    word, pkg = parts
    after = os.path.join(work, "status-after")
    if os.path.exists(after):
        shutil.copyfile(after, os.environ["ZUZUZOZO_ROOT"] + "/var/lib/dpkg/status")
    try:
        with open(os.path.join(work, "reply")) as f:
            replies = f.read().splitlines()
    except FileNotFoundError:
        replies = []
    for reply in replies:
        sock.sendto(reply.replace("%w", word).replace("%p", pkg).encode("utf-8"),
                    ("127.0.0.1", port))
