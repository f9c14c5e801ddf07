#!/usr/bin/python3
"""Prints, for each PE file named, the header facts the classification tests compare:
name machine sections magic entry_rva entry_offset overlay_offset (decimal; -1 for none).
Uses python3-pefile, an implementation independent of ours."""
import sys

import pefile

for path in sys.argv[1:]:
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError:
        print(path, "not-pe")
        continue
    ep = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    try:
        ep_off = pe.get_offset_from_rva(ep)
    except Exception:
        ep_off = -1
    overlay = pe.get_overlay_data_start_offset()
    print(path, pe.FILE_HEADER.Machine, pe.FILE_HEADER.NumberOfSections, pe.OPTIONAL_HEADER.Magic,
          ep, -1 if ep_off is None else ep_off, -1 if overlay is None else overlay)
