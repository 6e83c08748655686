"""The farm on one machine against `tressa render -j` (one frame per core) on the same 1920 x 1080
sequence, whole processes timed in pairs A B A B, cluster start and exit included: the medians with
min and max, the frames per second, and the median of the pairs' ratios against the goal (at most
1.15 times the tool's time). Then, with --workers, one run each through a local Dask cluster of that
many worker processes, with where a frame's time goes. Every run's frames are checked against the
tool's byte for byte.

    PYTHONPATH=build/python python3 bench/farm_bench.py --tool build/cli/tressa [--frames 200,48]
        [--pairs 5] [--size 1920x1080] [--workers 1,2,4,8] [--dir /tmp/tressa-farm-bench]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

import numpy as np

import tressa

PRESET = '{"Light Direction": {"keys": [[1, -60], [200, 60]]}, "Length": {"keys": [[1, 20], [200, 50]]}}'
GOAL = 1.15


def layer(width, height, frame):
    """A photo-like layer of the sequence: colour ramps, an opaque disc moving on transparency."""
    y, x = np.mgrid[0:height, 0:width]
    cx = width / 2 + width / 6 * np.sin(frame / 20)
    disc = (x - cx) ** 2 + (y - height / 2) ** 2 < (height / 2.4) ** 2
    rgba = np.stack([(x + frame) * 255 // (width + frame), y * 255 // height, (x + y) * 255 // (width + height),
                     np.where(disc, 255, 0)], axis=-1)
    return rgba.astype(np.uint8)


def timed(cmd, out):
    """Wall seconds of one whole process writing into a fresh folder `out`."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("%s: exit %d\n%s" % (" ".join(cmd), p.returncode, p.stderr))
    return wall, p.stderr


def same_frames(out, reference):
    names = sorted(os.listdir(reference))
    return sorted(n for n in os.listdir(out) if n.endswith(".png")) == names and all(
        open(os.path.join(out, n), "rb").read() == open(os.path.join(reference, n), "rb").read() for n in names)


def spread(values, fmt):
    return (fmt + " (" + fmt + " to " + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--frames", default="200,48", help="frame counts, each a run of its own")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--workers", default="", help="also through local Dask clusters of these worker processes")
    ap.add_argument("--dir", default="/tmp/tressa-farm-bench")
    a = ap.parse_args()
    w, h = map(int, a.size.split("x"))
    counts = [int(n) for n in a.frames.split(",")]
    shutil.rmtree(a.dir, ignore_errors=True)
    os.makedirs(os.path.join(a.dir, "in"))
    for f in range(1, max(counts) + 1):
        tressa.write(os.path.join(a.dir, "in", "in_%04d.png" % f), layer(w, h, f))
    preset = os.path.join(a.dir, "swing.json")
    with open(preset, "w") as f:
        f.write(PRESET)
    source = os.path.join(a.dir, "in", "in_%04d.png")
    tool_out, farm_out = os.path.join(a.dir, "tool"), os.path.join(a.dir, "farm")

    def tool(n):
        return [a.tool, "render", source, "-o", os.path.join(tool_out, "out_%04d.png"), "--frames", "1-%d" % n,
                "--preset", preset, "-q"]

    def farm(n, *more):
        return [sys.executable, "-m", "tressa.farm", source, "-o", os.path.join(farm_out, "out_%04d.png"),
                "--frames", "1-%d" % n, "--preset", preset, "-q", *more]

    tool_median = {}
    print("%d cores, load average %.1f %.1f %.1f at the start" % ((os.cpu_count() or 0,) + os.getloadavg()))
    for n in counts:
        timed(tool(n), tool_out)  # warm the caches
        timed(farm(n), farm_out)
        farm_walls, tool_walls, ratios = [], [], []
        for _ in range(a.pairs):
            farm_walls.append(timed(farm(n), farm_out)[0])
            tool_walls.append(timed(tool(n), tool_out)[0])
            ratios.append(farm_walls[-1] / tool_walls[-1])
        same = same_frames(farm_out, tool_out)
        ratio = statistics.median(ratios)
        tool_median[n] = statistics.median(tool_walls)
        print("%d frames of %dx%d, %d pairs, median (min to max):" % (n, w, h, a.pairs))
        print("  tressa render -j (one per core): %s s, %.1f frames/s" % (spread(tool_walls, "%.2f"),
                                                                        n / statistics.median(tool_walls)))
        print("  tressa farm, this machine:       %s s, %.1f frames/s%s" % (spread(farm_walls, "%.2f"),
              n / statistics.median(farm_walls), "" if same else "  FRAMES DIFFER"))
        print("  farm / tool, pair by pair: %s (goal <= %.2f: %s)" % (spread(ratios, "%.3f"), GOAL,
                                                                       "met" if ratio <= GOAL else "NOT met"))
    print("load average %.1f %.1f %.1f at the end" % os.getloadavg())

    n = max(counts)
    if a.workers:
        timed(tool(n), tool_out)  # the frames to compare with
    for workers in [int(x) for x in a.workers.split(",") if x]:
        wall, err = timed(farm(n, "--workers", str(workers), "--timings"), farm_out)
        timings = [l for l in err.splitlines() if "frames/s" in l][-1]
        run_wall = float(re.search(r"in ([0-9.]+) s", timings).group(1))
        print("farm on a local Dask cluster of %d worker process%s: %.2f s in all (%.2f s rendering after the "
              "cluster started), %.1f frames/s = %.2f x the tool's time%s\n  %s"
              % (workers, "" if workers == 1 else "es", wall, run_wall, n / wall, wall / tool_median[n],
                 "" if same_frames(farm_out, tool_out) else "  FRAMES DIFFER", timings.replace("tressa farm: ", "")))
    shutil.rmtree(a.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
