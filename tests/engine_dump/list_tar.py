#!/usr/bin/env python3
"""Lists a tar archive with Python's tarfile: one line per member, "name size sha256"."""
import hashlib
import sys
import tarfile

with tarfile.open(sys.argv[1], "r:") as archive:
    for member in archive.getmembers():
        data = archive.extractfile(member).read()
        assert len(data) == member.size
        print(member.name, member.size, hashlib.sha256(data).hexdigest())
