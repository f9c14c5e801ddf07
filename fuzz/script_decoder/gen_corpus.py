#!/usr/bin/env python3
"""Writes the script_decoder corpus: encoded blocks made with the tables of the test-only
encoder (tests/engine_textscan/script_encoder.h, read from that file)."""
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
header = open(os.path.join(here, "../../tests/engine_textscan/script_encoder.h")).read()
codes = re.findall(r"\{0x([0-9A-F]{2}), \{0x([0-9A-F]{2}), 0x([0-9A-F]{2}), 0x([0-9A-F]{2})\}\}",
                   header)
pick_text = header[header.index("kPublishedPick = {"):]
pick = [int(x) for x in re.findall(r"\d", pick_text[len("kPublishedPick = {"):pick_text.index("};")])]
encode = [{}, {}, {}]
for code, *decoded in codes:
    for t in range(3):
        encode[t][int(decoded[t], 16)] = int(code, 16)
escapes = {ord("<"): b"@!", 13: b"@#", ord("@"): b"@$", 10: b"@&", ord(">"): b"@*"}


def body(plain):
    out = bytearray()
    for index, ch in enumerate(plain.encode()):
        out += escapes.get(ch, bytes([encode[pick[index % 64]].get(ch, ch)]))
    return bytes(out)


def block(plain):
    return b"#@~^AAAAAA==" + body(plain) + b"AAAAAA==^#~@"


corpus = {
    "short": block("Dim a\r\nMsgBox \"x\"\r\n"),
    "two-blocks": b"<html>" + block("one\r\n") + b" between " + block("two\r\n") + b"</html>",
    "escapes": block("<b>@home</b>\r\n\r\n"),
    "no-end": block("unterminated script")[:-4],
    "cut-length": b"#@~^AAA",
    "high-bytes": b"#@~^AAAAAA==\xe9\xff\x80abc^#~@",
}
os.makedirs(os.path.join(here, "corpus"), exist_ok=True)
for name, data in corpus.items():
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(data)
