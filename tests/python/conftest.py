import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

import tressa

TOOL = os.environ.get("TRESSA_TOOL", "tressa")


def pytest_configure(config):
    # Debian's distributed on its tornado; nothing of ours.
    config.addinivalue_line("filterwarnings", "ignore:make_current is deprecated:DeprecationWarning")


def run_tool(*args, cwd=None, check=True):
    """Runs `tressa ARGS`; returns (exit status, stderr)."""
    p = subprocess.run([TOOL, *map(str, args)], cwd=cwd, capture_output=True, text=True)
    if check and p.returncode != 0:
        raise AssertionError("tressa %s: exit %d: %s" % (" ".join(map(str, args)), p.returncode, p.stderr))
    return p.returncode, p.stderr


def frames_in(folder):
    """The files of a folder but the farm's record of the job beside its sequence."""
    return sorted(n for n in os.listdir(folder) if not n.endswith(".farm.json"))


def tool_message(stderr):
    """The tool's one-line message without its name."""
    line = stderr.strip().splitlines()[-1]
    assert line.startswith("tressa: "), line
    return line[len("tressa: "):]


def layer_image(width=96, height=64, sixteen=False, channels=4):
    """A layer with a colour ramp and an opaque disc on transparency."""
    y, x = np.mgrid[0:height, 0:width]
    full = 65535 if sixteen else 255
    r = x * full // (width - 1)
    g = y * full // (height - 1)
    b = (x + y) * full // (width + height - 2)
    a = np.where((x - width / 2) ** 2 + (y - height / 2) ** 2 < (min(width, height) / 2.5) ** 2, full, 0)
    if sixteen:
        a = np.where((a == 0) & (x % 7 == 0), 20000, a)  # partial alpha too
    image = np.stack([r, g, b, a][:channels], axis=-1)
    return image.astype(np.uint16 if sixteen else np.uint8)


def write_rgb_png(path, rgb):
    """An 8-bit RGB file without alpha (colour type 2), which our own writer never makes."""
    h, w, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[y].astype(np.uint8).tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


@pytest.fixture
def files(tmp_path):
    """Small files the tool and the module both read."""
    paths = {
        "layer8": tmp_path / "layer8.png",
        "layer16": tmp_path / "layer16.png",
        "rgb": tmp_path / "rgb.png",
        "map": tmp_path / "map.png",
        "matte": tmp_path / "matte.png",
    }
    tressa.write(paths["layer8"], layer_image())
    tressa.write(paths["layer16"], layer_image(sixteen=True))
    write_rgb_png(paths["rgb"], layer_image(channels=3))
    tressa.write(paths["map"], np.roll(layer_image(80, 50), 17, axis=1))
    tressa.write(paths["matte"], layer_image(40, 30, channels=3))
    return paths
