"""The benchmark data tree: a root of 20 items (17 files and 3 directories), one of which is
a directory of 1 000 files, a 1 MiB binary file and a 1 MiB text file of 70-character
lines. Beside them, in misc/, the directories users have: a 1 000-entry directory of mixed
files (texts, images, PDFs, a mailbox, side files in .cap, a link file of 20 entries, block
files, names the shipped configuration ignores) and a 10 000-entry directory."""

import os
import random

MIB = 1 << 20
BIG_DIR = "big"
BIG_FILES = 1000
MIXED_DIR = "mixed"
MIXED_ENTRIES = 1000
HUGE_DIR = "d10000"
HUGE_FILES = 10000
BINARY = "blob1m.bin"  # the two large files have different names before the extension,
TEXT = "text1m.txt"  # or a server may offer them as two views of one item


def text_of_lines(size, width=70, seed=1):
    """size bytes of lines of `width` printable characters (the last line may be shorter)."""
    rng = random.Random(seed)
    words = ["gopher", "menu", "server", "burrow", "tunnel", "item", "selector", "plus",
             "view", "block", "link", "cache", "index", "search", "document", "tree"]
    lines = []
    total = 0
    while total < size:
        line = ""
        while len(line) < width:
            line += rng.choice(words) + " "
        line = line[:width]
        room = size - total - 1
        if room < width:
            line = line[:room]
        lines.append(line + "\n")
        total += len(line) + 1
    return "".join(lines).encode("ascii")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_tree(data, user):
    """Writes the tree below `data` and hands it to the servers' user, a (uid, gid) pair or
    None (menud writes its menu caches beside the files). Returns the two large files'
    bytes."""
    os.makedirs(data)
    binary = random.Random(7).randbytes(MIB)
    text = text_of_lines(MIB)
    write(os.path.join(data, BINARY), binary)
    write(os.path.join(data, TEXT), text)
    for i in range(15):
        write(os.path.join(data, "note%02d.txt" % i),
              text_of_lines(300 + 40 * i, seed=100 + i))
    big = os.path.join(data, BIG_DIR)
    os.makedirs(big)
    for i in range(BIG_FILES):
        write(os.path.join(big, "file%04d.txt" % i), text_of_lines(200, seed=1000 + i))
    for sub in ("docs", "misc"):
        d = os.path.join(data, sub)
        os.makedirs(d)
        for i in range(5):
            write(os.path.join(d, "%s%d.txt" % (sub, i)), text_of_lines(500, seed=i))
    make_mixed(os.path.join(data, "misc", MIXED_DIR))
    huge = os.path.join(data, "misc", HUGE_DIR)
    os.makedirs(huge)
    for i in range(HUGE_FILES):
        write(os.path.join(huge, "f%05d.txt" % i), b"A small document.\n")
    if user is not None:
        chown_tree(data, *user)
    return binary, text


# The first bytes of the binary kinds (enough for a server that types files by content).
GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00" * 4
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" * 4
PNG = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01" * 4
PDF = b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n" * 8


def mailbox(messages):
    out = []
    for i in range(messages):
        out.append("From sender%d@example.org Mon Dec 21 10:%02d:00 2026\n"
                   "From: sender%d@example.org\nSubject: Message number %d\n\n"
                   "The body of message %d.\n\n" % (i, i % 60, i, i, i))
    return "".join(out).encode("ascii")


def make_mixed(d):
    """MIXED_ENTRIES directory entries: 1 .cap directory, 1 .Links file, 1 mailbox, 5 names
    the shipped configuration ignores, 40 block files and 952 documents of several kinds."""
    os.makedirs(os.path.join(d, ".cap"))
    kinds = [("doc%04d.txt", 600, None), ("image%04d.gif", 100, GIF),
             ("photo%04d.jpg", 50, JPEG), ("chart%04d.png", 50, PNG),
             ("paper%04d.pdf", 100, PDF), ("page%04d.html", 20, None),
             ("readme%04d.md", 10, None), ("table%04d.csv", 22, None)]
    for pattern, count, head in kinds:
        for i in range(count):
            name = pattern % i
            body = head if head is not None else text_of_lines(300, seed=2000 + i)
            write(os.path.join(d, name), body)
    for i in range(0, 80, 2):
        write(os.path.join(d, "doc%04d.txt.abstract" % i),
              b"The abstract of document %d.\n" % i)
    for i in range(50):
        write(os.path.join(d, ".cap", "doc%04d.txt" % (100 + i)),
              b"Name=Annotated document %d\nNumb=%d\n" % (100 + i, i + 1))
    links = []
    for i in range(20):
        links.append("Name=Elsewhere %02d\nType=1\nPath=1/elsewhere/%02d\nHost=127.0.0.1\n"
                     "Port=70\n" % (i, i))
    write(os.path.join(d, ".Links"), "\n".join(links).encode("ascii"))
    write(os.path.join(d, "mailbox"), mailbox(30))
    for name in ("core", "core.1234", "#draft#", "notes.txt~", "old.bak"):
        write(os.path.join(d, name), b"ignored\n")


def chown_tree(data, uid, gid):
    for dirpath, _dirnames, filenames in os.walk(data):
        os.chown(dirpath, uid, gid)
        for name in filenames:
            os.chown(os.path.join(dirpath, name), uid, gid)
