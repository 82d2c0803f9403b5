#!/usr/bin/python3
"""Stands in for the root package script in the updater's tests.

    apt-get-bash.py PORT

Appends every byte read on standard input to $ZZ_DAEMON_STDIN and notes to
$ZZ_EVENTS "DAEMON-INSTALL" for each install line and "DAEMON-END" as it
ends. It ends on "exit" or at the end of its input. $ZZ_DAEMON_MODE:
    record        (default) only the above
    silent-exit   ends without a word right after the first install line
    succeed       answers an install line with progress 50 and "success"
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


# One socket for the script's life, as the package script has: the updater
# checks who owns the socket a report came from.
SOCKET = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)


def report(port, status, percent=""):
    text = ";".join(["install", "zeb-zuzuzozo", status, "", "", "", percent])
    SOCKET.sendto(text.encode(), ("127.0.0.1", port))


def main():
    port = int(sys.argv[1])
    mode = os.environ.get("ZZ_DAEMON_MODE", "record")
    record = os.environ.get("ZZ_DAEMON_STDIN")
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
