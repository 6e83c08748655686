#!/usr/bin/env python3
"""Writes peach.png: a photo-like still (a lit peach on a dark cloth, with grain and a soft
shadow) and no alpha, as a camera gives. Standard library only; the same bytes every run."""
import math
import struct
import sys
import zlib

W, H = 960, 540
CX, CY, R = 470.0, 250.0, 185.0
LIGHT = (-0.45, -0.55, 0.70)  # from the upper left, towards the viewer


def normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def grain(x, y):
    # A small integer hash: film grain without a random module state.
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFF) / 255.0 - 0.5


def pixel(x, y, light):
    dx, dy = (x - CX) / R, (y - CY) / R
    d2 = dx * dx + dy * dy
    # The cloth: a dim warm gradient, darker at the edges, with the peach's shadow to the lower right.
    v = 0.09 - 0.05 * (((x - W / 2) / W) ** 2 + ((y - H / 2) / H) ** 2)
    sx, sy = (x - CX - 70) / (R * 1.15), (y - CY - 150) / (R * 0.45)
    v *= 1.0 - 0.7 * math.exp(-(sx * sx + sy * sy) * 2.0)
    cloth = (v * 1.1, v * 0.8, v * 0.7)
    if d2 >= 1.0:
        rgb = cloth
    else:
        n = (dx, dy, math.sqrt(1.0 - d2))
        lambert = max(0.0, sum(a * b for a, b in zip(n, light)))
        half = normalise((light[0], light[1], light[2] + 1.0))
        highlight = max(0.0, sum(a * b for a, b in zip(n, half))) ** 40
        # A blush towards the light and a crease down the middle.
        blush = 0.5 + 0.5 * max(0.0, -dx * 0.7 - dy * 0.7)
        crease = 1.0 - 0.25 * math.exp(-((dx + 0.15 * dy) * 9.0) ** 2) * n[2]
        base = (0.95, 0.55 + 0.15 * (1 - blush), 0.30 - 0.1 * blush)
        shade = (0.12 + 0.88 * lambert) * crease
        rgb = tuple(b * shade + 0.35 * highlight for b in base)
        # Anti-aliased rim against the cloth.
        edge = min(1.0, (1.0 - math.sqrt(d2)) * R)
        rgb = tuple(e * edge + c * (1 - edge) for e, c in zip(rgb, cloth))
    g = grain(x, y) * 0.025
    return bytes(max(0, min(255, int((c + g) * 255 + 0.5))) for c in rgb)


def main(path):
    light = normalise(LIGHT)
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows += pixel(x, y, light)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "peach.png")
