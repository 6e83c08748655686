#!/usr/bin/env python3
"""Writes wave-map.png, the map layer of the gallery's fur: grey waves whose slope steers the hairs.
Standard library only: python3 docs/gallery/make_map.py docs/gallery/wave-map.png"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 240, 135


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = bytearray()
for y in range(HEIGHT):
    rows.append(0)  # no filter
    for x in range(WIDTH):
        v = 0.5 + 0.5 * math.sin(x / 14.0 + 2.2 * math.sin(y / 21.0))
        rows.append(int(v * 255 + 0.5))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 0, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
with open(sys.argv[1], "wb") as f:
    f.write(png)
