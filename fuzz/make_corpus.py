#!/usr/bin/env python3
"""Writes the committed seed corpora under fuzz/corpus/. Run from anywhere; output is deterministic.

image/   small valid PNGs of every colour type and depth, interlaced, with tRNS, a few broken ones,
         PNGs and JPEGs heavy with ancillary data (many text chunks, a profile that inflates far,
         many comments); plus small TIFF, OpenEXR, DPX, JPEG, TGA and BMP files written once by
         oiiotool (they hold the time they were written, so they are kept as committed, not remade):
           oiiotool rgba.png --nosoftwareattrib -o seed.EXT   (rgba.png: 6 x 4, alpha varying)
render/  records in the layout fuzz_render.cpp reads: defaults, stored values beyond every range,
         odd scale rationals, 16 bits, a map layer, a cancel, thread counts
params/  preset files and --set lines (first byte even: a preset; odd: --set lines)
"""
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(folder, name, data):
    path = os.path.join(ROOT, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---- PNG -------------------------------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth, colour, rows, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def jpeg_with(segments):
    """A JPEG stream's markers without image data worth decoding: SOI, the segments, EOI."""
    return b"\xff\xd8" + b"".join(segments) + b"\xff\xd9"


def seeds_ancillary():
    rows = [bytes([255, 0, 0, 255, 0, 255, 0, 128])] * 2
    text = b"".join(chunk(b"zTXt", b"k%d\x00\x00" % i + zlib.compress(b"x" * 4000)) for i in range(300))
    write("image", "many_ztxt", png(2, 2, 8, 6, rows, extra=text))
    bomb = chunk(b"iCCP", b"icc\x00\x00" + zlib.compress(b"\x00" * (8 << 20), 9))
    write("image", "icc_bomb", png(2, 2, 8, 6, rows, extra=bomb))
    unknown = b"".join(chunk(b"zzZz", bytes(200)) for _ in range(50))
    write("image", "unknown_chunks", png(2, 2, 8, 6, rows, extra=unknown))
    comments = [b"\xff\xfe" + struct.pack(">H", 2 + 200) + bytes(200) for _ in range(50)]
    write("image", "jpeg_comments", jpeg_with(comments))


def seeds_png():
    write("image", "rgba8", png(3, 2, 8, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0])] * 2))
    write("image", "rgb8", png(2, 2, 8, 2, [bytes([10, 20, 30, 40, 50, 60])] * 2))
    write("image", "rgba16", png(2, 2, 16, 6, [struct.pack(">8H", 65535, 0, 1, 65535, 300, 40000, 2, 0)] * 2))
    write("image", "grey1", png(8, 1, 1, 0, [bytes([0b10110010])]))
    write("image", "grey_alpha16", png(1, 2, 16, 4, [struct.pack(">2H", 1234, 65535)] * 2))
    palette = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]))
    trns = chunk(b"tRNS", bytes([0, 128]))
    write("image", "palette2_trns", png(4, 2, 2, 3, [bytes([0b00011011])] * 2, extra=palette + trns))
    write("image", "rgb8_trns", png(2, 1, 8, 2, [bytes([1, 2, 3, 4, 5, 6])],
                                  extra=chunk(b"tRNS", struct.pack(">3H", 1, 2, 3))))
    write("image", "interlaced_rgb8", png(5, 5, 8, 2, [bytes(range(i, i + 15)) for i in range(5)], interlace=1))
    full = png(4, 4, 8, 6, [bytes(16)] * 4)
    write("image", "truncated", full[:len(full) - 20])
    write("image", "zero_width", png(0, 1, 8, 6, [b""]))
    write("image", "too_wide", png(70000, 1, 8, 0, [bytes(70000)]))
    write("image", "not_png", b"GIF89a\x01\x00\x01\x00")


# ---- Renders ---------------------------------------------------------------------------------

DEFAULTS = {1: 25 << 16, 2: 45875, 3: 1 << 16, 4: 0, 5: 200 << 16, 7: 60 << 16, 8: -1, 9: 5, 10: 25 << 16,
            11: 1310, 15: 16384, 16: 32768, 19: 70 << 16, 20: -45 << 16, 23: 10 << 16, 24: 50 << 16,
            25: 30 << 16, 26: 4915}
INT_MIN, INT_MAX = -(1 << 31), (1 << 31) - 1


def layer(width, height, deep, seed):
    out = bytearray()
    full = 32768 if deep else 255
    for y in range(height):
        for x in range(width):
            d = (x - width // 2) ** 2 + (y - height // 2) ** 2
            a = full if d * 4 < width * height else (full // 2 if d * 2 < width * height else 0)
            px = [a, (x * 37 + seed) * full // 255 % (full + 1), (y * 29 + seed) * full // 255 % (full + 1),
                  ((x ^ y) * 13) * full // 255 % (full + 1)]
            out += struct.pack("<4H", *px) if deep else bytes(px)
    return bytes(out)


def render(name, values=None, deep=False, with_map=False, cancel_at=None, over_scale=False,
           size=(12, 9), map_size=(7, 11), padding=(1, 3), rationals=((1, 1), (1, 1), (1, 1)),
           colour=(255, 81, 57, 22), threads=1, no_threads_suite=False):
    raw = dict(DEFAULTS)
    raw.update(values or {})
    flags = deep | (with_map << 1) | ((cancel_at is not None) << 2) | (over_scale << 3) | (no_threads_suite << 4)
    head = bytes([flags, size[0] - 1, size[1] - 1, map_size[0] - 1, map_size[1] - 1, padding[0], padding[1],
                  (cancel_at or 1) - 1, threads])
    head += b"".join(struct.pack("<iI", n, d) for n, d in rationals)
    head += bytes(colour)
    head += b"".join(struct.pack("<i", raw.get(i, 0)) for i in range(1, 28))
    pixels = layer(size[0], size[1], deep, 0) + (layer(map_size[0], map_size[1], deep, 90) if with_map else b"")
    write("render", name, head + pixels)


def seeds_render():
    render("defaults8")
    render("defaults16", deep=True)
    render("map_layer16", deep=True, with_map=True)
    render("cancel_first_row", cancel_at=2)
    render("cancel_after_map", deep=True, cancel_at=1)
    render("half_resolution", rationals=((1, 2), (1, 2), (1, 1)))
    render("wide_pixels", rationals=((1, 1), (1, 1), (2, 1)))
    render("zero_denominators", rationals=((1, 0), (1, 0), (1, 0)))
    render("zero_numerators", rationals=((0, 1), (0, 1), (0, 1)))
    render("negative_scales", rationals=((-1, 1000000), (-1, 1), (-3, 2)))
    render("extreme_rationals", rationals=((INT_MIN, 1), (INT_MAX, 1), (1, (1 << 32) - 1)))
    render("roughness_zero", {26: 0})
    render("roughness_negative", {26: -4915})
    render("negative_thickness_length", {1: -40 << 16, 2: -2 << 16})
    render("density_10000", {5: 10000 << 16})
    render("density_negative", {5: -3 << 16})
    render("density_beyond_range", {5: 0x74747474})                        # once 29812 cells a side
    render("negative_scales_dense", {5: 200 << 16}, rationals=((-1, 1000000), (-1, 1), (1, 1)))  # once 2e8
    render("length_noise_beyond_range", {1: 16448 << 16, 11: 32767 << 16})  # once 1e8 segments a hair
    render("map_softness_beyond", {10: 30000 << 16})
    render("map_property_zero", {9: 0})
    render("map_property_hue16", {9: 7}, deep=True)
    render("light_extremes", {19: INT_MAX, 7: INT_MIN, 20: INT_MAX})
    render("long_noisy_thick", {1: 16448 << 16, 2: 16448 << 16, 3: 16448 << 16, 11: 1000 << 16})
    render("every_slider_max", {i: INT_MAX for i in (1, 2, 3, 7, 10, 11, 15, 16, 19, 20, 23, 24, 25, 26)})
    render("every_slider_min", {i: INT_MIN for i in (1, 2, 3, 7, 10, 11, 15, 16, 19, 20, 23, 24, 25, 26)})
    render("over_full_scale16", {16: 3 << 16}, deep=True, over_scale=True)
    render("one_pixel", size=(1, 1), padding=(0, 0))
    render("two_threads16", deep=True, with_map=True, threads=1)
    render("four_threads", threads=3)
    render("no_threads_suite", no_threads_suite=True)
    render("threads_negative", threads=0xF1)
    render("threads_huge", threads=0xF4)
    render("threads_all_cores", threads=0xF0)


# ---- Parameter texts -------------------------------------------------------------------------

def seeds_params():
    sets = ["Length=40", "Thickness=0.7", "Weight=-2.5", "Constant Mass=on", "Density=10000", "Map Strength=-60",
            "Map Property=Hue", "Map Property=3", "Map Softness=511", "Add Noise=25%", "Color=#FF8800",
            "Color=81,57,22", "Color Inheritance=0.5", "Opacity=100%", "Light Height=-100", "Light Direction=720.5",
            "Ambient=200", "Diffuse=0", "Specular=1e2", "Roughness=0.075", "Roughness=0.0009918212890625",
            "Length=500.00001", "Density=-1", "Map Layer=x", "Hairfall Map=1", "nothing", "Length=12345678901234e5",
            "light direction = -32768", "Opacity=50"]
    write("params", "set_each", b"\x01" + "\n".join(sets).encode())
    write("params", "set_one", b"\x01Light Direction=-45")
    write("params", "preset_all", b"\x00" + b"""{"Length": 40, "Thickness": "0.7", "Weight": -2.5,
 "Constant Mass": true, "Density": 400, "Map Strength": "60", "Map Property": "Luminance",
 "Map Softness": 25, "Add Noise": "2%", "Color": [81, 57, 22], "Color Inheritance": 0.25,
 "Opacity": "50%", "Light Height": 70, "Light Direction": -45.5, "Ambient": 10, "Diffuse": 50,
 "Specular": 30, "Roughness": 0.075}""")
    write("params", "preset_bad", b"\x00" + b'{"Length": [1, 2], "length": 3, "Color": "#12345"}')
    write("params", "preset_not_object", b"\x00[1, 2, 3]")
    write("params", "preset_broken", b'\x00{"Length": 4')
    write("params", "preset_keys", bytes([(64 + 12) << 1]) + b"""{"Length": {"keys": [[0, 10], [25, "40.5"]]},
 "Color": {"keys": [[-5, "#000000"], [20, [255, 128, 0]]]}, "Opacity": {"keys": [[3, "10%"], [9, "90%"]]},
 "Constant Mass": {"keys": [[0, false], [10, true]]}, "Map Property": {"keys": [[0, "Red"], [5, 8]]},
 "Light Direction": {"keys": [[-64, -720], [63, 1e3]]}}""")
    write("params", "preset_keys_bad", b"\x00" + b"""{"Length": {"keys": [[0, 10], [0, 20]]},
 "Density": {"keys": [[0, 1], [5, 2]]}, "Weight": {"keys": []}, "Ambient": {"keys": [[1.5, 2]]}}""")


if __name__ == "__main__":
    seeds_png()
    seeds_ancillary()
    seeds_render()
    seeds_params()
