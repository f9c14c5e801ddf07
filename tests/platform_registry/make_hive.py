#!/usr/bin/env python3
"""Writes small Windows registry hive files (regf) for the registry tests.

hivex reads hives but cannot make one from nothing, so the tests build theirs here, cell by
cell: one regf base block, one hbin holding an sk cell shared by every key, an nk cell per
key, an lh list per key with subkeys, a value list and a vk cell per value, and a data cell
per value longer than 4 bytes (shorter data sits in the vk's offset field).

    make_hive.py OUTDIR            the fixture set: SOFTWARE, SYSTEM, DEFAULT, NTUSER.DAT,
                                   UsrClass.dat, and the hostile hives ri-loop.hive,
                                   self-parent.hive, truncated.hive, bad-checksum.hive
"""
import struct
import sys
from pathlib import Path

REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 1, 2, 3, 4, 7
HBIN_BASE = 0x1000
NONE = 0xFFFFFFFF


def sz(text):
    return (text + "\0").encode("utf-16-le")


def multi_sz(items):
    return "".join(i + "\0" for i in items).encode("utf-16-le") + b"\0\0"


def dword(v):
    return struct.pack("<I", v)


class Key:
    def __init__(self, name, values=(), subkeys=()):
        self.name = name
        self.values = list(values)  # (name, type, bytes)
        self.subkeys = list(subkeys)


def lh_hash(name):
    h = 0
    for ch in name.upper():
        h = (h * 37 + ord(ch)) & 0xFFFFFFFF
    return h


def name_bytes(name):
    """ASCII names are stored compressed (one byte each, flag set); others as UTF-16LE."""
    try:
        return name.encode("ascii"), True
    except UnicodeEncodeError:
        return name.encode("utf-16-le"), False


class Builder:
    def __init__(self):
        self.cells = bytearray()
        self.patches = []

    def alloc(self, payload):
        """Appends an allocated cell; returns its offset relative to the first hbin."""
        size = (4 + len(payload) + 7) & ~7
        offset = 32 + len(self.cells)  # the hbin header is 32 bytes
        self.cells += struct.pack("<i", -size) + payload + b"\0" * (size - 4 - len(payload))
        return offset

    def poke(self, offset, fmt, *values):
        rel = offset - 32
        struct.pack_into(fmt, self.cells, rel, *values)

    def sk(self):
        # A minimal self-relative security descriptor: revision 1, control SE_SELF_RELATIVE,
        # no owner, group, SACL or DACL.
        descriptor = struct.pack("<BBHIIII", 1, 0, 0x8000, 0, 0, 0, 0)
        offset = self.alloc(b"sk" + struct.pack("<HIIII", 0, 0, 0, 0, len(descriptor)) + descriptor)
        # flink and blink point at itself: one descriptor in a circular list.
        self.poke(offset + 4 + 4, "<II", offset, offset)
        return offset

    def value(self, name, vtype, data):
        nbytes, compressed = name_bytes(name)
        if len(data) <= 4:
            length = len(data) | 0x80000000
            data_field = int.from_bytes(data.ljust(4, b"\0"), "little")
        else:
            length = len(data)
            data_field = self.alloc(data)
        return self.alloc(b"vk" + struct.pack("<HIIIHH", len(nbytes), length, data_field, vtype,
                                              1 if compressed else 0, 0) + nbytes)

    def key(self, key, parent, sk, root=False):
        nbytes, compressed = name_bytes(key.name)
        flags = (0x20 if compressed else 0) | (0x2C if root else 0)
        nk = self.alloc(b"nk" + struct.pack("<HQ" + "I" * 15 + "HH", flags, 0, 0, parent, 0, 0, NONE,
                                            NONE, 0, NONE, sk, NONE, 0, 0, 0, 0, 0,
                                            len(nbytes), 0) + nbytes)
        children = [self.key(k, nk, sk) for k in key.subkeys]
        fields = {}
        if children:
            entries = sorted(zip(key.subkeys, children), key=lambda kc: kc[0].name.upper())
            body = b"".join(struct.pack("<II", off, lh_hash(k.name)) for k, off in entries)
            fields["subkeys"] = (len(children), self.alloc(b"lh" + struct.pack("<H", len(children)) + body))
        if key.values:
            vks = [self.value(*v) for v in key.values]
            fields["values"] = (len(vks), self.alloc(b"".join(struct.pack("<I", v) for v in vks)))
        # nk layout after the 4-byte cell size: +20 subkey count, +28 subkey list,
        # +36 value count, +40 value list.
        if "subkeys" in fields:
            self.poke(nk + 4 + 20, "<I", fields["subkeys"][0])
            self.poke(nk + 4 + 28, "<I", fields["subkeys"][1])
        if "values" in fields:
            self.poke(nk + 4 + 36, "<I", fields["values"][0])
            self.poke(nk + 4 + 40, "<I", fields["values"][1])
        return nk


def build(root_key, mutate=None):
    b = Builder()
    sk = b.sk()
    root = b.key(root_key, NONE, sk, root=True)
    if mutate:
        mutate(b, root)
    used = 32 + len(b.cells)
    hbin_size = (used + 8 + 0xFFF) & ~0xFFF
    free = hbin_size - used  # the rest of the hbin is one free cell
    hbin = b"hbin" + struct.pack("<III", 0, hbin_size, 0) + b"\0" * 16 + bytes(b.cells)
    hbin += struct.pack("<i", free) + b"\0" * (free - 4)
    header = bytearray(4096)
    header[0:4] = b"regf"
    struct.pack_into("<IIQIIIIIII", header, 4, 1, 1, 0, 1, 3, 0, 1, root, hbin_size, 1)
    checksum = 0
    for i in range(0, 508, 4):
        checksum ^= struct.unpack_from("<I", header, i)[0]
    struct.pack_into("<I", header, 508, checksum)
    return bytes(header) + hbin


def software():
    run = Key("Run", [("OxaTest", REG_SZ, sz(r"C:\Windows\evil.exe")),
                      ("", REG_SZ, sz("run default"))])
    current = Key("CurrentVersion", [("ProgramFilesDir", REG_SZ, sz(r"C:\Program Files"))], [run])
    classes = Key("Classes", [], [
        Key(".txt", [("", REG_SZ, sz("txtfile"))]),
        Key("machineonly", [("", REG_SZ, sz("machine"))]),
        Key("shared", [("", REG_SZ, sz("from machine")), ("MachineValue", REG_DWORD, dword(1))]),
    ])
    kinds = Key("Kinds", [
        ("Sz", REG_SZ, sz("Hello")),
        ("Expand", REG_EXPAND_SZ, sz("%SystemRoot%\\x")),
        ("Dword", REG_DWORD, dword(0x0000ABCD)),
        ("Binary", REG_BINARY, bytes([1, 2, 3, 0xFE, 0xFF])),
        ("Multi", REG_MULTI_SZ, multi_sz(["one", "two"])),
        ("Qword", 11, struct.pack("<Q", 0x1122334455667788)),
        ("Ansi", REG_SZ, sz("caf\u00e9")),
        ("NoTerminator", REG_SZ, "ABC".encode("utf-16-le")),
        ("Long", REG_SZ, ("x" * 4096).encode("utf-16-le")),
        ("Fits", REG_SZ, sz("y" * 4095)),
        ("\u00c9t\u00e9", REG_SZ, sz("unicode name")),
        # A type outside every defined one: hivex hands it over as is.
        ("OddType", 0x9C000001, b"\x01\x02"),
    ])
    profile = Key("ProfileList", [], [Key("S-1-5-21-1-2-3-1001", [
        ("ProfileImagePath", REG_EXPAND_SZ, sz(r"C:\Users\alice"))])])
    nt = Key("Windows NT", [], [Key("CurrentVersion", [], [profile])])
    windows = Key("Windows", [], [current])
    microsoft = Key("Microsoft", [], [windows, nt])
    return Key("ROOT", [], [classes, microsoft, kinds])


def system():
    def control_set(n):
        services = Key("Services", [], [Key("X", [("Start", REG_DWORD, dword(n)),
                                                  ("ImagePath", REG_EXPAND_SZ, sz(f"x{n}.sys"))])])
        profiles = Key("Hardware Profiles", [], [Key("Current", [("Set", REG_DWORD, dword(n))])])
        return Key(f"ControlSet00{n}", [], [services, profiles])
    select = Key("Select", [("Current", REG_DWORD, dword(2)), ("Default", REG_DWORD, dword(2))])
    return Key("ROOT", [], [control_set(1), control_set(2), select])


def default():
    return Key("ROOT", [], [Key("Software", [], [Key("DefaultUserKey", [("Who", REG_SZ, sz("default"))])])])


def ntuser():
    run = Key("Run", [("UserRun", REG_SZ, sz("user.exe"))])
    classes = Key("Classes", [], [Key("ntuseronly", [("", REG_SZ, sz("ntuser classes"))])])
    software = Key("Software", [], [
        classes,
        Key("Microsoft", [], [Key("Windows", [], [Key("CurrentVersion", [], [run])])]),
    ])
    return Key("ROOT", [], [software])


def usrclass():
    return Key("ROOT", [], [
        Key("shared", [("", REG_SZ, sz("from user"))]),
        Key("useronly", [("", REG_SZ, sz("user"))]),
    ])


def ri_loop(b, root):
    """Gives the root key an ri index whose only entry is the ri cell itself."""
    ri = b.alloc(b"ri" + struct.pack("<HI", 1, 0))
    b.poke(ri + 4 + 4, "<I", ri)
    b.poke(root + 4 + 20, "<I", 1)
    b.poke(root + 4 + 28, "<I", ri)


def self_child(b, root):
    """The root key's lh list names the root itself as its child: A\\A\\A... forever."""
    lh = b.alloc(b"lh" + struct.pack("<HII", 1, root, lh_hash("ROOT")))
    b.poke(root + 4 + 20, "<I", 1)
    b.poke(root + 4 + 28, "<I", lh)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "SOFTWARE").write_bytes(build(software()))
    (out / "SYSTEM").write_bytes(build(system()))
    (out / "DEFAULT").write_bytes(build(default()))
    (out / "NTUSER.DAT").write_bytes(build(ntuser()))
    (out / "UsrClass.dat").write_bytes(build(usrclass()))
    (out / "ri-loop.hive").write_bytes(build(default(), ri_loop))
    (out / "self-parent.hive").write_bytes(build(default(), self_child))
    whole = build(software())
    (out / "truncated.hive").write_bytes(whole[:4096 + 100])
    bad = bytearray(build(default()))
    bad[508] ^= 0xFF
    (out / "bad-checksum.hive").write_bytes(bytes(bad))


if __name__ == "__main__":
    main()
