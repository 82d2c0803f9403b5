#!/usr/bin/python3
"""Stands in for the root package script in the updater's tests.

    apt-get-bash.py PORT

Its first line of input is the key of the run ("key K"): K goes to
$ZZ_DAEMON_STDIN.key and the port of its sending socket to
$ZZ_DAEMON_STDIN.port. It appends every later byte read on standard input to
$ZZ_DAEMON_STDIN and notes to
$ZZ_EVENTS "DAEMON-INSTALL" for each install line and "DAEMON-END" as it
ends. It ends on "exit" or at the end of its input. $ZZ_DAEMON_MODE:
    record        (default) only the above
    silent-exit   ends without a word right after the first install line
    succeed       answers an install line with progress 50 and "success"
                  (with the key, as the package script does)
$ZZ_DAEMON_LINGER_MS delays the end after "exit".
"""
import os
import socket
import sys
import time


def note(line):
    path = os.environ.get("ZZ_EVENTS")
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


# One socket for the script's life, as the package script has.
SOCKET = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
SOCKET.bind(("127.0.0.1", 0))
KEY = [""]


def keep(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


def read_key():
    """The key line, read a byte at a time so that nothing after it is lost."""
    line = b""
    while not line.endswith(b"\n"):
        byte = os.read(0, 1)
        if not byte:
            break
        line += byte
    words = line.split()
    KEY[0] = words[-1].decode("latin-1") if len(words) == 2 and words[0] == b"key" else ""
    record = os.environ.get("ZZ_DAEMON_STDIN")
    if record:
        keep(record + ".key", KEY[0])
        keep(record + ".port", str(SOCKET.getsockname()[1]))


def report(port, status, percent=""):
    text = ";".join(["install", "zeb-zuzuzozo", status, "", "", KEY[0], percent])
    SOCKET.sendto(text.encode(), ("127.0.0.1", port))


def main():
    port = int(sys.argv[1])
    mode = os.environ.get("ZZ_DAEMON_MODE", "record")
    record = os.environ.get("ZZ_DAEMON_STDIN")
    read_key()
    pending = b""
    while True:
        chunk = os.read(0, 4096)
        if record and chunk:
            with open(record, "ab") as f:
                f.write(chunk)
        if not chunk:
            break
        pending += chunk
        finished = False
        while b"\n" in pending:
            line, _, pending = pending.partition(b"\n")
            words = line.split()
            if words[:1] == [b"install"]:
                note("DAEMON-INSTALL")
                if mode == "silent-exit":
                    note("DAEMON-END")
                    return 0
                if mode == "succeed":
                    report(port, "inprogress", "50")
                    report(port, "success", "100")
            elif words == [b"exit"]:
                finished = True
        if finished:
            time.sleep(int(os.environ.get("ZZ_DAEMON_LINGER_MS", "0")) / 1000)
            break
    note("DAEMON-END")
    return 0


if __name__ == "__main__":
    sys.exit(main())
