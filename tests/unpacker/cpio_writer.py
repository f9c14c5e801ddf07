#!/usr/bin/env python3
"""Writes a cpio archive whose member names may be of any length, which cpio -o cannot
make (it opens each member by its name). Usage:
  cpio_writer.py FORM OUT NAME=FILE...   FORM: newc, crc, odc, bin (little-endian binary)
Each member is FILE's content under NAME; NAME may be "@N:c", N times the character c."""
import struct
import sys


def name_of(spec):
    if spec.startswith("@"):
        count, char = spec[1:].split(":", 1)
        return (char * int(count)).encode()
    return spec.encode()


def pad(data, align):
    return data + b"\0" * ((align - len(data) % align) % align)


def member(form, ino, name, data):
    n = name + b"\0"
    if form in ("newc", "crc"):
        check = sum(data) & 0xFFFFFFFF if form == "crc" else 0  # the crc form's byte sum
        fields = [ino, 0o100644, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(n), check]
        magic = "070701" if form == "newc" else "070702"
        head = (magic + "".join("%08X" % v for v in fields)).encode()
        return pad(head + n, 4) + pad(data, 4)
    if form == "odc":
        head = "070707%06o%06o%06o%06o%06o%06o%06o%011o%06o%011o" % (
            0, ino, 0o100644, 0, 0, 1, 0, 0, len(n), len(data))
        return head.encode() + n + data
    if form == "bin":
        head = struct.pack("<13H", 0o70707, 0, ino, 0o100644, 0, 0, 1, 0, 0, 0, len(n),
                           len(data) >> 16, len(data) & 0xFFFF)
        return pad(head + n, 2) + pad(data, 2)
    raise SystemExit("unknown form " + form)


def main():
    form, out, members = sys.argv[1], sys.argv[2], sys.argv[3:]
    archive = b""
    for ino, spec in enumerate(members, 1):
        name, path = spec.rsplit("=", 1)
        with open(path, "rb") as f:
            archive += member(form, ino, name_of(name), f.read())
    archive += member(form, 0, b"TRAILER!!!", b"")
    with open(out, "wb") as f:
        f.write(archive)


main()
