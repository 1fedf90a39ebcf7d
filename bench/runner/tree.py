"""The benchmark data tree: a root of 20 items (17 files and 3 directories), one of which is
a directory of 1 000 files, a 1 MiB binary file and a 1 MiB text file of 70-character
lines."""

import os
import random

MIB = 1 << 20
BIG_DIR = "big"
BIG_FILES = 1000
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
    if user is not None:
        chown_tree(data, *user)
    return binary, text


def chown_tree(data, uid, gid):
    for dirpath, _dirnames, filenames in os.walk(data):
        os.chown(dirpath, uid, gid)
        for name in filenames:
            os.chown(os.path.join(dirpath, name), uid, gid)
