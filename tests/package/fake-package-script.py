#!/usr/bin/python3
"""Stands in for apt-get-bash.py in Backend tests.

    fake-package-script.py PORT

Its first line of input is the key of the run ("key K"): K goes to
$FAKE_SCRIPT_DIR/key, and the port of its sending socket to
$FAKE_SCRIPT_DIR/source-port. Every later line it reads is appended to
$FAKE_SCRIPT_DIR/received. For a command "WORD PKG [...]", when
$FAKE_SCRIPT_DIR/status-after exists it first copies that file over the
root's dpkg status, then sends each line of $FAKE_SCRIPT_DIR/reply as a
datagram to 127.0.0.1:PORT, with %w, %p and %k replaced by the command word,
the package and the key. No reply file: no reply.
"""
import os
import shutil
import socket
import sys

port = int(sys.argv[1])
work = os.environ["FAKE_SCRIPT_DIR"]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))


def keep(name, text):
    with open(os.path.join(work, name + ".part"), "w") as f:
        f.write(text)
    os.replace(os.path.join(work, name + ".part"), os.path.join(work, name))


key = sys.stdin.buffer.readline().decode("latin-1").split()[-1:]
key = key[0] if key else ""
keep("source-port", str(sock.getsockname()[1]))
keep("key", key)

for raw in sys.stdin.buffer:
    line = raw.decode("latin-1")
    with open(os.path.join(work, "received"), "a") as f:
        f.write(line.rstrip("\r\n") + "\n")
    parts = line.split()
    if parts == ["exit"]:
        break
    if len(parts) < 2:
        continue
    word, pkg = parts[:2]
    after = os.path.join(work, "status-after")
    if os.path.exists(after):
        shutil.copyfile(after, os.environ["ZUZUZOZO_ROOT"] + "/var/lib/dpkg/status")
    try:
        with open(os.path.join(work, "reply")) as f:
            replies = f.read().splitlines()
    except FileNotFoundError:
        replies = []
    for reply in replies:
        text = reply.replace("%w", word).replace("%p", pkg).replace("%k", key)
        sock.sendto(text.encode("utf-8"), ("127.0.0.1", port))
