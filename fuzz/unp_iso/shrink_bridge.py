#!/usr/bin/env python3
"""Moves the content of a small ISO 9660 + UDF bridge image made by genisoimage -udf down past
its volume descriptors, so that the image is no longer than its content needs.

genisoimage puts the UDF anchor at sector 256 and everything after it (the UDF partition, and
with it the ISO 9660 path tables, directories and file data); below sector 256 the image is
mostly zeros. Sectors from FIRST (the partition's start) on are moved down to just past the
last descriptor; the ISO 9660 extents (descriptors, path tables, directory records) and the
partition's start are moved with them, and the anchor in the last sector becomes the only one.

usage: shrink_bridge.py IN OUT"""
import struct
import sys

S = 2048


def tag_checksum(sector):
    return (sum(sector[0:4]) + sum(sector[5:16])) & 0xFF


def main():
    data = bytearray(open(sys.argv[1], "rb").read())
    sectors = len(data) // S
    # The UDF partition's start (partition descriptors, tag 5) is where the moved part begins.
    parts = [s for s in range(sectors) if struct.unpack_from("<H", data, s * S)[0] == 5
             and struct.unpack_from("<I", data, s * S + 12)[0] == s]
    first = struct.unpack_from("<I", data, parts[0] * S + 188)[0]
    # Just past the last sector below 256 that holds anything.
    used = max(s for s in range(first if first < 256 else 256) if any(data[s * S:(s + 1) * S]))
    shift = first - (used + 1)
    moved = lambda x: x - shift if x >= first else x

    def fix_both(at):  # a both-endian 32-bit sector number
        value = moved(struct.unpack_from("<I", data, at)[0])
        struct.pack_into("<I", data, at, value)
        struct.pack_into(">I", data, at + 4, value)

    def fix_directory(extent, size, seen):
        if extent in seen:
            return
        seen.add(extent)
        at, end = extent * S, extent * S + size
        while at < end:
            length = data[at]
            if length == 0:
                at = (at // S + 1) * S
                continue
            child = struct.unpack_from("<I", data, at + 2)[0]
            child_size = struct.unpack_from("<I", data, at + 10)[0]
            is_dir = data[at + 25] & 2
            name = bytes(data[at + 33:at + 33 + data[at + 32]])
            fix_both(at + 2)
            if is_dir and name not in (b"\0", b"\1"):
                fix_directory(child, child_size, seen)
            at += length

    new_sectors = sectors - shift
    for s in range(16, sectors):
        if data[s * S + 1:s * S + 6] != b"CD001" or data[s * S] not in (1, 2):
            continue
        d = s * S
        struct.pack_into("<I", data, d + 80, new_sectors)
        struct.pack_into(">I", data, d + 84, new_sectors)
        table_size = struct.unpack_from("<I", data, d + 132)[0]
        for at, endian in ((d + 140, "<"), (d + 144, "<"), (d + 148, ">"), (d + 152, ">")):
            table = struct.unpack_from(endian + "I", data, at)[0]
            if table == 0:
                continue
            p = table * S
            while p < table * S + table_size:
                name_length = data[p]
                extent = struct.unpack_from(endian + "I", data, p + 2)[0]
                struct.pack_into(endian + "I", data, p + 2, moved(extent))
                p += 8 + name_length + (name_length & 1)
            struct.pack_into(endian + "I", data, at, moved(table))
        root = struct.unpack_from("<I", data, d + 156 + 2)[0]
        fix_directory(root, struct.unpack_from("<I", data, d + 156 + 10)[0], set())
        fix_both(d + 156 + 2)
    for s in parts:
        struct.pack_into("<I", data, s * S + 188, moved(first))
    out = data[:(used + 1) * S] + data[first * S:]
    anchor = (new_sectors - 1) * S
    assert struct.unpack_from("<H", out, anchor)[0] == 2, "no anchor in the last sector"
    struct.pack_into("<I", out, anchor + 12, new_sectors - 1)
    out[anchor + 4] = tag_checksum(out[anchor:anchor + 16])
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
