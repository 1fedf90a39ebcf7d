#!/usr/bin/env python3
"""ask_peak.py PORT [SELECTOR]

The peak resident size (VmHWM) of the process that serves a Gopher+ form, for form data of
several shapes. The served tree must hold the form, a script that reports its parent's peak,
for example (with "BlockExt: .ask ASK" in the configuration):
    cgi/hwm      #!/bin/sh
                 grep VmHWM /proc/$PPID/status
    cgi/hwm.ask  Ask: Anything?
SELECTOR defaults to 0/cgi/hwm."""
import socket
import sys


def ask(port, selector, lines):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(selector.encode() + b"\t+\t1\r\n+-1\r\n" + lines)
    s.shutdown(socket.SHUT_WR)
    out = b""
    try:
        while True:
            d = s.recv(65536)
            if not d:
                break
            out += d
    except ConnectionResetError:
        out += b" (connection reset)"
    text = out.decode(errors="replace")
    for line in text.split("\r\n"):
        if line.startswith("VmHWM:"):
            return line.split(":", 1)[1].strip()
    return text.replace("\r\n", " | ")[:100]


def main():
    port = int(sys.argv[1])
    selector = sys.argv[2] if len(sys.argv) > 2 else "0/cgi/hwm"
    shapes = [
        ("one line", b"one answer\r\n.\r\n"),
        ("8192 lines of 125 bytes", (b"a" * 125 + b"\r\n") * 8192 + b".\r\n"),
        ("2040 lines of 509 bytes", (b"l" * 509 + b"\r\n") * 2040 + b".\r\n"),
        ("8193 empty lines", b"\r\n" * 8193),
        ("1 MiB of bare line feeds", b"\n" * (1048576 - 8) + b".\r\n"),
    ]
    for name, lines in shapes:
        print(f"{name:26} {ask(port, selector, lines)}")


if __name__ == "__main__":
    sys.exit(main())
