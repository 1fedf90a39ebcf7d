"""One Gopher request from Python, the items of a plain menu, and the checks that a
server's reply to each workload is the right one before it is measured."""

import socket

from tree import BIG_DIR, BIG_FILES, BINARY, HUGE_DIR, MIXED_DIR, MIXED_ENTRIES, TEXT


def fetch(port, selector, timeout=20):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(selector.encode("latin-1") + b"\r\n")
        chunks = []
        while True:
            b = s.recv(1 << 16)
            if not b:
                break
            chunks.append(b)
    return b"".join(chunks)


def menu_items(reply):
    """(type, title, selector) of each menu line that is not an information line."""
    items = []
    for raw in reply.split(b"\n"):
        line = raw.rstrip(b"\r").decode("latin-1")
        if line == "." or not line or line[0] in "i3":
            continue
        fields = line[1:].split("\t")
        if len(fields) >= 2:
            items.append((line[0], fields[0], fields[1]))
    return items


def last_name(selector):
    return selector.rstrip("/").rsplit("/", 1)[-1]


def find_selectors(root_reply):
    """The selectors of the big directory, the binary and the text file in a root menu, by
    their types and names (servers differ in how they spell selectors and cut extensions)."""
    found = {}
    for kind, _title, sel in menu_items(root_reply):
        name = last_name(sel)
        if kind == "1" and name == BIG_DIR:
            found["dir"] = sel
        elif kind == "1" and name == "misc":
            found["misc"] = sel
        elif kind == "1" and name == MIXED_DIR:
            found["mixed"] = sel
        elif kind == "1" and name == HUGE_DIR:
            found["huge"] = sel
        elif kind == "9" and name.startswith(BINARY.split(".")[0]):
            found["bin"] = sel
        elif kind == "0" and name.startswith(TEXT.split(".")[0]):
            found["text"] = sel
    return found


def text_lines(reply):
    """The lines of a text reply without CR LF line ends and the final "." line."""
    lines = reply.replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if lines and lines[-1] == b".":
        lines.pop()
    return lines


def check_reply(workload, reply, binary, text):
    """None when the reply is what a client must get for the workload, else the fault."""
    if workload == "root":
        n = len(menu_items(reply))
        return None if n >= 20 else "root menu has %d items" % n
    if workload == "dir":
        n = len(menu_items(reply))
        return None if n >= BIG_FILES else "1 000-entry menu has %d items" % n
    if workload == "mixed":
        # A server may hide the side files, the link file, block files and ignored names,
        # and show the link file's entries instead.
        n = len(menu_items(reply))
        return None if n >= MIXED_ENTRIES - 50 else "mixed menu has %d items" % n
    if workload == "gplus":
        n = reply.count(b"\n+INFO: ")
        ok = reply.startswith(b"+") and n >= MIXED_ENTRIES - 50
        return None if ok else "Gopher+ listing has %d items" % n
    if workload == "bin":
        return None if reply == binary else "binary differs (%d bytes)" % len(reply)
    if workload == "text":
        if text_lines(reply) == text_lines(text):
            return None
        return "text differs (%d bytes)" % len(reply)
    return "unknown workload"
