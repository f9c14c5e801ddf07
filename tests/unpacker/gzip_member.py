#!/usr/bin/env python3
"""Writes (or appends) one gzip member of INPUT to OUT with the header fields asked for, which
gzip itself never writes: an extra field, a comment, a header check value, names of any length,
reserved flags, another method.

usage: gzip_member.py OUT INPUT [--append] [--level N] [--extra N] [--name N] [--comment N]
                      [--hcrc good|bad] [--flags BITS] [--method M]
--extra/--name/--comment N give the field N bytes ('n' repeated)."""
import argparse
import struct
import zlib

FHCRC, FEXTRA, FNAME, FCOMMENT = 0x02, 0x04, 0x08, 0x10


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("input")
    p.add_argument("--append", action="store_true")
    p.add_argument("--level", type=int, default=6)
    p.add_argument("--extra", type=int)
    p.add_argument("--name", type=int)
    p.add_argument("--comment", type=int)
    p.add_argument("--hcrc", choices=["good", "bad"])
    p.add_argument("--flags", type=lambda t: int(t, 0), default=0)
    p.add_argument("--method", type=int, default=8)
    a = p.parse_args()
    data = open(a.input, "rb").read()
    flags = a.flags
    flags |= FEXTRA if a.extra is not None else 0
    flags |= FNAME if a.name is not None else 0
    flags |= FCOMMENT if a.comment is not None else 0
    flags |= FHCRC if a.hcrc else 0
    header = bytearray(b"\x1f\x8b" + bytes([a.method, flags]) + b"\0\0\0\0\0\3")
    if a.extra is not None:
        header += struct.pack("<H", a.extra) + b"n" * a.extra
    if a.name is not None:
        header += b"n" * a.name + b"\0"
    if a.comment is not None:
        header += b"n" * a.comment + b"\0"
    if a.hcrc:
        check = zlib.crc32(header) & 0xFFFF
        header += struct.pack("<H", check if a.hcrc == "good" else check ^ 0x5A5A)
    deflate = zlib.compressobj(a.level, zlib.DEFLATED, -15)
    body = deflate.compress(data) + deflate.flush()
    trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    with open(a.out, "ab" if a.append else "wb") as f:
        f.write(bytes(header) + body + trailer)


if __name__ == "__main__":
    main()
