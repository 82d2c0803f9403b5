#!/usr/bin/python3
"""Forges package-script reports, as another local user can.

    forge-report.py PORT FROM DATAGRAM...

Sends each DATAGRAM to 127.0.0.1:PORT. FROM "-" sends them from a loopback
socket of its own. FROM "ADDR:SRCPORT" binds ADDR:SRCPORT, ADDR an address of
the machine that is not on the loopback and SRCPORT the port of the real
script's socket, and sets the source address 127.0.0.1 on each datagram
(IP_PKTINFO): the datagrams arrive as from 127.0.0.1:SRCPORT, and the
kernel's socket table shows only the script's socket on that port. Prints
"SENT" once all are sent.
"""
import socket
import struct
import sys

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)


def main(argv):
    port, source, datagrams = int(argv[1]), argv[2], argv[3:]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    target = ("127.0.0.1", port)
    if source == "-":
        for text in datagrams:
            sock.sendto(text.encode(), target)
    else:
        address, _, source_port = source.rpartition(":")
        sock.bind((address, int(source_port)))
        info = struct.pack("=i4s4s", 0, socket.inet_aton("127.0.0.1"), bytes(4))
        for text in datagrams:
            sock.sendmsg([text.encode()], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, target)
    print("SENT", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
