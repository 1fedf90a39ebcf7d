#!/usr/bin/python3
"""FTP servers that the gateway's tests talk to, on port 21 of one loopback address.

    ftp_peer.py KIND ADDRESS ROOT LOG

KIND is a server the peer imitates (vms, netware, os2, macos, winnt, sunos, plain) or a
misbehaving peer (reset, stall, garbage, foreign, nouser, nopass, endless, short). ROOT is
the directory whose files RETR sends; LOG receives every command line the peer reads. The
peer prints "ready" once it listens and serves until it is killed.
"""

import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# What each imitated server says: its greeting (the lines as sent), its SYST reply, and the
# LIST output of each directory (by the path pyftpdlib keeps as the working directory).
PERSONAS = {
    "vms": {
        "greeting": ["220-Welcome to the example VAX archive.",
                     "  Please mind the time zone.",
                     "220 MultiNet FTP Server Process V4.0(15) at EXAMPLE.VAX ready"],
        "syst": "215 VMS MultiNet V4.0",
        "lists": {
            "/": ["Directory DISK$PUB:[ANONYMOUS]",
                  "",
                  "PUB.DIR;1             1  10-JAN-1995 12:00:00  [SYSTEM]  (RWE,RWE,RE,RE)",
                  "README.TXT;3          1  10-JAN-1995 12:00:00  [SYSTEM]  (RWED,RWED,RE,RE)",
                  "VERYLONGFILENAME_FOR_THE_LISTING.TXT;1",
                  "                      4  11-JAN-1995 09:30:00  [SYSTEM]  (RWED,RWED,RE,RE)",
                  "SECRET.DAT;1          %RMS-E-PRV, insufficient privilege or file protection "
                  "violation",
                  "",
                  "Total of 4 files, 6/8 blocks."],
            "/PUB": ["TOOLS.TAR_z;2        40  12-FEB-1996 08:00:00  [SYSTEM]  (RWED,RWED,RE,RE)"],
            "/PUB/SUB DIR": ["NOTES.TXT;1          1  12-FEB-1996 08:00:00  [SYSTEM]  (RWED)"],
        },
    },
    "netware": {
        "greeting": ["220 Novell NetWare FTP Server 4.11 ready"],
        "syst": "215 NETWARE",
        "lists": {
            "/": ["total 0",
                  "d [R----F--] supervisor            512 Jan 16 18:53 login",
                  "- [R----F--] supervisor           1234 Jan 16 18:53 readme.txt"],
        },
    },
    "os2": {
        "greeting": ["220 example OS/2 FTP server ready."],
        "syst": "215 OS/2",
        "lists": {
            "/": ["                 0           DIR   01-10-95   12:00  SUBDIR",
                  "              1234      A         01-10-95   12:00  README.TXT",
                  "               700                01-12-95   08:30  prog.exe"],
        },
    },
    "macos": {
        "greeting": ["220 Welcome to the Macintosh FTP daemon, version 2.2"],
        "syst": "215 MACOS Peter's Server",
        "lists": {
            "/": ["-rw-r--r--      0     3072     3072 Jan 10 12:00 Read Me",
                  "drwxrwxrwx               folder        0 Jan 10 12:00 Stuff"],
        },
    },
    "winnt": {
        "greeting": ["220-Welcome to the example Windows NT archive",
                     "220 example Windows NT FTP Server (Version 3.0)."],
        "syst": "215 Windows_NT version 3.51",
        "lists": {
            "/": ["dr-xr-xr-x   1 owner    group               0 Feb 12 08:00 pub",
                  "-r-xr-xr-x   1 owner    group            1234 Feb 12  1996 readme.txt",
                  "02-12-96  08:00AM       <DIR>          dos-style"],
        },
    },
    "sunos": {
        "greeting": ["220 sun FTP server (SunOS 4.1) ready."],
        "syst": "215 UNIX Type: L8 Version: SUNOS",
        "lists": {
            "/": ["total 4",
                  "drwxr-xr-x  2 ftp      ftp           512 Jan 10 12:00 pub/",
                  "-rw-r--r--  1 ftp      ftp          2048 Jan 10 12:00 README",
                  "-rwxr-xr-x  1 ftp      ftp          4096 Jan 10  1995 run*",
                  "lrwxrwxrwx  1 ftp      ftp             8 Jan 10 12:00 docs@ -> pub//"],
            "/pub": ["-rw-r--r--  1 ftp      ftp          2048 Jan 10 12:00 README"],
        },
    },
    # A server that names nothing in its greeting: the gateway asks SYST.
    "plain": {
        "greeting": ["220 example FTP service ready"],
        "syst": "215 UNIX Type: L8",
        "lists": {
            "/": ["-rw-r--r--   1 ftp      ftp          2048 Jan 10 12:00 README"],
        },
    },
}


def log_command(path, line):
    with open(path, "a", encoding="latin-1") as f:
        f.write(line + "\n")


def persona_handler(kind, log):
    persona = PERSONAS[kind]

    class Handler(FTPHandler):
        def handle(self):
            self.on_connect()
            self.push("".join(line + "\r\n" for line in persona["greeting"]))

        def pre_process_command(self, line, cmd, arg):
            log_command(log, line)
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_SYST(self, line):
            self.respond(persona["syst"])

        def ftp_LIST(self, path):
            lines = persona["lists"].get(self.fs.cwd)
            if lines is None:
                self.respond("550 No listing here.")
                return
            data = "".join(line + "\r\n" for line in lines).encode("latin-1")
            self.push_dtp_data(data, cmd="LIST")
            return path

    return Handler


def serve_persona(kind, address, root, log):
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    handler = persona_handler(kind, log)
    handler.authorizer = authorizer
    handler.use_encoding = "latin-1"
    server = FTPServer((address, 21), handler)
    print("ready", flush=True)
    server.serve_forever()


# ---- misbehaving peers: plain sockets, one client at a time ----

class Conversation:
    def __init__(self, sock, log):
        self.sock = sock
        self.file = sock.makefile("rb")
        self.log = log
        self.port = None

    def send(self, text):
        self.sock.sendall(text.encode("latin-1") + b"\r\n")

    def command(self):
        line = self.file.readline()
        if not line:
            return None
        text = line.decode("latin-1").rstrip("\r\n")
        log_command(self.log, text)
        return text

    def data_connection(self, source):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((source, 0))
        s.connect(self.port)
        return s


def misbehave(kind, address, conv):
    conv.send("220 example misbehaving FTP service ready")
    if kind == "stall":
        threading.Event().wait()
    while True:
        cmd = conv.command()
        if cmd is None:
            return
        verb = cmd.split(" ")[0].upper()
        if kind == "garbage":
            conv.send("\x01\x7f\xffnot a reply at all " + "x" * 300)
            continue
        if verb == "USER" and kind == "nouser":
            conv.send("530 This server takes no anonymous users.")
        elif verb == "USER":
            conv.send("331 Send a password.")
        elif verb == "PASS" and kind == "nopass":
            conv.send("530-Login incorrect.")
            conv.send("530 Go away.")
        elif verb == "PASS":
            conv.send("230 Welcome.")
        elif verb == "SYST":
            conv.send("215 UNIX Type: L8")
        elif verb == "PORT":
            n = [int(x) for x in cmd[5:].split(",")]
            conv.port = (".".join(map(str, n[:4])), n[4] * 256 + n[5])
            conv.send("200 PORT command successful.")
        elif verb == "TYPE":
            conv.send("200 Type set.")
        elif verb == "CWD":
            conv.send("250 Directory changed.")
        elif verb == "LIST":
            conv.send("150 Here comes the listing.")
            if kind == "foreign":
                # A connection from another address first: it must be closed unread.
                intruder = conv.data_connection("127.0.0.9")
                intruder.sendall(b"-rw-r--r-- 1 evil evil 1 Jan 10 12:00 INJECTED\r\n")
                intruder.settimeout(60)
                try:
                    refused = intruder.recv(1) == b""
                except ConnectionResetError:
                    refused = True
                log_command(conv.log, "intruder refused" if refused else "intruder kept")
                intruder.close()
            data = conv.data_connection(address)
            if kind == "endless":
                # A listing that never ends, until the gateway stops reading.
                n = 0
                try:
                    while True:
                        chunk = "".join("-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 f%d\r\n" % (n + i)
                                        for i in range(1000))
                        data.sendall(chunk.encode())
                        n += 1000
                except OSError:
                    pass
                data.close()
                continue
            data.sendall(b"-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 first\r\n"
                         b"-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 second\r\n")
            if kind == "reset":
                data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                data.close()
                conv.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                conv.file.close()
                conv.sock.close()
                return
            data.close()
            conv.send("226 Transfer complete.")
        elif verb == "RETR" and kind == "short":
            # Part of the file, then the transfer fails as the name says: a 426 reply
            # (cut.*), a control connection that ends without a final reply (lost.*), a
            # data connection reset (reset.*), or data that stops coming (stall.*).
            name = cmd[5:].strip("\"").rsplit("/", 1)[-1]
            conv.send("150 Opening data connection.")
            data = conv.data_connection(address)
            data.sendall(b"the first line\r\nthe second line is c")
            if name.startswith("stall."):
                threading.Event().wait()
            if name.startswith("reset."):
                data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            data.close()
            if name.startswith("lost."):
                return
            conv.send("426 Connection closed; transfer aborted.")
        elif verb == "QUIT":
            conv.send("221 Goodbye.")
            return
        else:
            conv.send("502 Not here.")


def serve_misbehaving(kind, address, log):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 21))
    listener.listen(5)
    print("ready", flush=True)
    while True:
        sock, _ = listener.accept()
        conv = Conversation(sock, log)

        def run(conv=conv):
            try:
                misbehave(kind, address, conv)
            except OSError:
                pass
            finally:
                try:
                    conv.file.close()
                    conv.sock.close()
                except OSError:
                    pass

        threading.Thread(target=run, daemon=True).start()


def main():
    kind, address, root, log = sys.argv[1:5]
    if kind in PERSONAS:
        serve_persona(kind, address, root, log)
    else:
        serve_misbehaving(kind, address, log)


if __name__ == "__main__":
    main()
