#!/usr/bin/python3
"""Independent oracle for the two-lane check value, built on crcmod (Debian python3-crcmod).

Each lane is a plain MSB-first CRC over 0x04C11DB7 with no reflection and no final xor,
started from the caller's state: lane A runs over the bytes at even offsets, lane B over the
odd ones, and the new state is A xor B. Length 0 leaves the state as it was.

  crc_oracle.py file PATH    value of the whole file from state 0, as 8 upper-case hex digits
  crc_oracle.py cases PATH   PATH holds records (u32 state, u32 length, bytes), little-endian;
                             prints one value per record
"""
import struct
import sys

import crcmod

LANE = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=False, xorOut=0)


def two_lane(state, data):
    if not data:
        return state
    return LANE(data[0::2], state) ^ LANE(data[1::2], state)


def cases(blob):
    offset = 0
    while offset < len(blob):
        state, length = struct.unpack_from("<II", blob, offset)
        offset += 8
        yield state, blob[offset:offset + length]
        offset += length


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        blob = f.read()
    if mode == "file":
        print("%08X" % two_lane(0, blob))
    elif mode == "cases":
        for state, data in cases(blob):
            print("%08X" % two_lane(state, data))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
