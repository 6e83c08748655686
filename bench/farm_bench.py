"""Frames per second of one sequence through the farm with 1, 2, 4 and 8 local worker processes,
against `tressa render -j` on the same machine in the same run, with where a frame's time goes.

    PYTHONPATH=build/python python3 bench/farm_bench.py --tool build/cli/tressa [--frames 200]
        [--size 1920x1080] [--workers 1,2,4,8] [--dir /tmp/farm-bench]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

import numpy as np

import tressa

PRESET = '{"Light Direction": {"keys": [[1, -60], [200, 60]]}, "Length": {"keys": [[1, 20], [200, 50]]}}'


def layer(width, height):
    """A photo-like layer: colour ramps, an opaque disc on transparency."""
    y, x = np.mgrid[0:height, 0:width]
    disc = (x - width / 2) ** 2 + (y - height / 2) ** 2 < (height / 2.4) ** 2
    rgba = np.stack([x * 255 // width, y * 255 // height, (x + y) * 255 // (width + height), np.where(disc, 255, 0)],
                    axis=-1)
    return rgba.astype(np.uint8)


def timed(cmd, env=None):
    start = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    wall = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("%s: exit %d\n%s" % (" ".join(cmd), p.returncode, p.stderr))
    return wall, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--frames", type=int, default=200)
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--dir", default="/tmp/tressa-farm-bench")
    a = ap.parse_args()
    w, h = map(int, a.size.split("x"))
    shutil.rmtree(a.dir, ignore_errors=True)
    os.makedirs(a.dir)
    src = os.path.join(a.dir, "layer.png")
    tressa.write(src, layer(w, h))
    preset = os.path.join(a.dir, "swing.json")
    with open(preset, "w") as f:
        f.write(PRESET)
    frames = "1-%d" % a.frames
    common = ["--frames", frames, "--preset", preset]

    out = os.path.join(a.dir, "tool")
    os.makedirs(out)
    wall, _ = timed([a.tool, "render", src, "-o", os.path.join(out, "out_%04d.png"), *common, "-q"])
    tool_fps = a.frames / wall
    print("tressa render -j %d (one per core): %d frames of %dx%d in %.2f s, %.2f frames/s"
          % (os.cpu_count(), a.frames, w, h, wall, tool_fps))
    for n in map(int, a.workers.split(",")):
        out = os.path.join(a.dir, "farm%d" % n)
        os.makedirs(out)
        wall, err = timed([sys.executable, "-m", "tressa.farm", src, "-o", os.path.join(out, "out_%04d.png"),
                           *common, "--workers", str(n), "--timings", "-q"])
        timings = [l for l in err.splitlines() if "frames/s" in l][-1]
        run_wall = float(re.search(r"in ([0-9.]+) s", timings).group(1))
        same = all(open(os.path.join(out, f), "rb").read() == open(os.path.join(a.dir, "tool", f), "rb").read()
                   for f in os.listdir(out))
        print("farm, %d worker process%s: %.2f s in all (%.2f s rendering after the cluster started), "
              "%.2f frames/s = %.2f x the tool%s\n  %s"
              % (n, "" if n == 1 else "es", wall, run_wall, a.frames / wall, (a.frames / wall) / tool_fps,
                 "" if same else "  FRAMES DIFFER", timings.replace("tressa farm: ", "")))
    shutil.rmtree(a.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
