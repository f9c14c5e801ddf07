#!/usr/bin/env python3
"""Writes expected.tsv: per archive, the peer tool that extracted it (bsdtar first, given the
enciphered archives' password 12345678; then a plain stream tool; 7z last) and the SHA-256 of
every non-empty regular file it produced. Run in this folder:
    python3 expected.py $(ls | grep -v -e expected -e PROVENANCE -e COPYING) > expected.tsv"""
import hashlib, os, shutil, subprocess, sys, tempfile

STREAMS = {'.gz': 'gzip -dc', '.tgz': 'gzip -dc', '.bz2': 'bzip2 -dc', '.tbz': 'bzip2 -dc',
           '.xz': 'xz -dc', '.txz': 'xz -dc', '.lzma': 'xz -dc --format=lzma',
           '.tlz': 'xz -dc --format=lzma', '.zst': 'zstd -dcq', '.Z': 'gzip -dc'}

def hashes(folder):
    out = []
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            if os.path.islink(p) or not os.path.isfile(p) or os.path.getsize(p) == 0:
                continue
            out.append(hashlib.sha256(open(p, 'rb').read()).hexdigest())
    return sorted(set(out))

def run(command, archive):
    folder = tempfile.mkdtemp()
    try:
        r = subprocess.run(command.format(a=os.path.abspath(archive)), shell=True, cwd=folder,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        return hashes(folder), r.returncode
    except subprocess.TimeoutExpired:
        return hashes(folder), -1
    finally:
        shutil.rmtree(folder, ignore_errors=True)

def peer(archive):
    # bsdtar reads through every wrapper; what it cannot read as an archive is a plain
    # stream (gzip -dc etc.) or left to 7z.
    found, rc = run('bsdtar --passphrase 12345678 -xf {a}', archive)
    if found and rc == 0:
        return 'bsdtar -xf', found
    ext = os.path.splitext(archive)[1]
    if ext in STREAMS:
        stream, rc2 = run(STREAMS[ext] + ' {a} > out', archive)
        if stream:
            return STREAMS[ext], stream
    seven, rc3 = run('7z x -y -bd -p12345678 {a} >/dev/null', archive)
    if seven and rc3 == 0:
        return '7z x', seven
    if found:
        return 'bsdtar -xf (with errors)', found
    if seven:
        return '7z x (with errors)', seven
    return 'none', []

for archive in sorted(sys.argv[1:]):
    tool, found = peer(archive)
    for h in found or ['-']:
        print(f'{archive}\t{tool}\t{h}')
