#!/usr/bin/env python3
"""flood_latency.py PORT [--idle N] [--clients K] [--loadgen PATH] [--selector S]

Holds N idle connections (sending nothing) to a menud on 127.0.0.1:PORT from K loopback
addresses (127.0.0.2 and up, N/K each), counts those the listener refused with its too-busy
reply and the server's processes, then measures a well-behaved client from 127.0.0.1 with
loadgen (one connection at a time) while the flood holds, and once more after it is gone."""
import argparse
import os
import select
import socket
import subprocess
import sys
import time

TOO_BUSY = b"0System is too busy right now. Please try again later.\t\terror.host\t1\r\n.\r\n"


def listener_of(port):
    """The pid of the process listening on the port (through /proc/net/tcp and /proc/*/fd)."""
    inodes = set()
    for line in open("/proc/net/tcp").read().splitlines()[1:]:
        f = line.split()
        if f[3] == "0A" and int(f[1].split(":")[1], 16) == port:
            inodes.add(f[9])
    holders = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                link = os.readlink(f"/proc/{pid}/fd/{fd}")
                if link.startswith("socket:[") and link[8:-1] in inodes:
                    holders.add(int(pid))
        except OSError:
            pass
    for pid in holders:
        ppid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
        if ppid not in holders:
            return pid
    return None


def children(pid):
    return open(f"/proc/{pid}/task/{pid}/children").read().split()


def loadgen(args):
    cmd = [args.loadgen, "-p", str(args.port), "-s", args.selector, "-c", "1", "-n",
           str(args.requests), "-e"]
    return subprocess.run(cmd, capture_output=True, text=True).stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--idle", type=int, default=1000)
    ap.add_argument("--clients", type=int, default=5)
    ap.add_argument("--requests", type=int, default=2000)
    ap.add_argument("--selector", default="0/welcome.txt")
    ap.add_argument("--loadgen", default="build/release/bench/loadgen")
    args = ap.parse_args()
    listener = listener_of(args.port)
    print(f"listener {listener}; no flood: {loadgen(args)}")

    conns = []
    for i in range(args.idle):
        s = socket.socket()
        s.bind((f"127.0.0.{2 + i % args.clients}", 0))
        s.connect(("127.0.0.1", args.port))
        conns.append(s)
    refused, start = set(), time.monotonic()
    poller = select.poll()
    for s in conns:
        poller.register(s, select.POLLIN)
    by_fd = {s.fileno(): s for s in conns}
    while time.monotonic() - start < 5 and len(refused) + len(children(listener)) < len(conns):
        for fd, _ in poller.poll(100):
            poller.unregister(fd)
            if by_fd[fd].recv(4096) == TOO_BUSY:
                refused.add(by_fd[fd])
    procs = 1 + len(children(listener))
    print(f"idle connections {len(conns)} from {args.clients} addresses: refused {len(refused)}, "
          f"server processes {procs}")
    print(f"during the flood: {loadgen(args)}")
    print(f"server processes after the good client's requests: {1 + len(children(listener))}")
    for s in conns:
        s.close()
    time.sleep(2)
    print(f"after the flood: {loadgen(args)}")


if __name__ == "__main__":
    sys.exit(main())
