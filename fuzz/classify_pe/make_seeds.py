#!/usr/bin/python3
"""Writes the minimal PE32 and PE32+ seeds: the same layout as the tests' PeSpec builder."""
import struct
import sys


def pe(pe64):
    b = bytearray(0x400)
    b[0:2] = b"MZ"
    struct.pack_into("<HHH", b, 2, 0x90, 3, 4)
    struct.pack_into("<I", b, 0x3C, 0x80)
    b[0x80:0x84] = b"PE\0\0"
    opt_size = 240 if pe64 else 224
    struct.pack_into("<HHIIIHH", b, 0x84, 0x8664 if pe64 else 0x14C, 1, 0, 0, 0, opt_size, 0x102)
    opt = 0x98
    struct.pack_into("<H", b, opt, 0x20B if pe64 else 0x10B)
    struct.pack_into("<I", b, opt + 16, 0x1010)
    if pe64:
        struct.pack_into("<Q", b, opt + 24, 0x140000000)
    else:
        struct.pack_into("<I", b, opt + 28, 0x400000)
    struct.pack_into("<IIxxxxxxxxxxxxxxxxII", b, opt + 32, 0x1000, 0x200, 0x2000, 0x200)
    struct.pack_into("<H", b, opt + 68, 2)
    struct.pack_into("<I", b, opt + (108 if pe64 else 92), 16)
    table = opt + opt_size
    b[table:table + 5] = b".text"
    struct.pack_into("<IIII", b, table + 8, 0x100, 0x1000, 0x200, 0x200)
    struct.pack_into("<I", b, table + 36, 0x60000020)
    b[0x200:0x400] = b"\xcc" * 0x200
    return bytes(b)


out = sys.argv[1]
open(out + "/pe32.exe", "wb").write(pe(False))
open(out + "/pe64.exe", "wb").write(pe(True))
