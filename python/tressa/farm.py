"""A sequence rendered over a Dask cluster: `python -m tressa.farm` (or `tressa farm`).

    python -m tressa.farm in_%04d.png -o out/out_%04d.png --frames 1-2000 --preset swing.json \\
        --scheduler tcp://head:8786

takes the arguments of `tressa render` for a sequence. Chunks of frames are Dask tasks; each worker
renders through the Python module and writes its frames atomically into the output folder, which
every worker must see. What farms do is survived: a worker lost mid-frame (its task runs again
elsewhere and leaves no half-written file), workers joining late, the client restarted (a frame
whose file reads back whole is not rendered again). A frame that fails for bad input is reported by
number and the rest goes on; the exit status is then 2, as `tressa render --keep-going`.
"""

import argparse
import glob
import logging
import os
import signal
import sys
import threading
import time

import tressa
from tressa import _core

EXIT_SUCCESS, EXIT_RENDER_FAILED, EXIT_BAD_INPUT, EXIT_CANCELLED = 0, 1, 2, 130


class UsageError(Exception):
    """Bad usage or input found before anything renders: exit 2."""


def parse_args(argv):
    p = argparse.ArgumentParser(prog="tressa farm", description="Renders a sequence over a Dask cluster.")
    # The arguments of `tressa render` from the tool's own table; the farm checks ranges itself.
    for o in _core.render_options():
        if o["tool_only"]:
            continue
        kw = {"help": o["help"].replace("%", "%%")}
        if o["kind"] == "flag":
            kw["action"] = "store_true"
        else:
            kw["default"] = {"texts": [], "whole": 0}.get(o["kind"], "")
            if o["kind"] == "texts":
                kw["action"] = "append"
            if o["kind"] == "whole":
                kw["type"] = int
            if o["choices"]:
                kw["choices"] = tuple(o["choices"])
            elif o["value_name"]:
                kw["metavar"] = o["value_name"].strip('"')
        if not o["names"][0].startswith("-"):
            kw["metavar"] = o["names"][0]
            p.add_argument(o["names"][0].lower(), nargs="?", **kw)
        else:
            p.add_argument(*o["names"], required=o["required"], **kw)
    p.set_defaults(fps="25")
    p.add_argument("--scheduler", default="", help="ADDRESS of a running scheduler; none: a local cluster")
    p.add_argument("--workers", type=int, default=0,
                   help="worker processes of the local cluster; none: one per core")
    p.add_argument("--chunk", type=int, default=0, help="frames a task; none: from the frames and workers")
    p.add_argument("--timings", action="store_true",
                   help="print where the time went: reading, rendering and writing a frame, and the rest")
    return p.parse_args(argv)


def _pattern(text, role):
    return _core.FramePattern(text, role) if text else None


def _at(pattern, frame):
    return pattern.at(frame) if pattern is not None else None


class Job:
    """What every frame of the run needs, sent to the workers once per task (small: paths and text)."""

    def __init__(self, a, module_path):
        # Paths as the client means them: workers on other machines have other working folders.
        absolute = lambda p: os.path.abspath(p) if p else p
        _core.FramePattern(a.output, "-o")  # refused as the user wrote it
        self.input = _pattern(absolute(a.input), "input")
        self.output = _core.FramePattern(absolute(a.output), "-o")
        self.map = _pattern(absolute(a.map_layer), "--map-layer")
        self.matte = a.matte
        if a.matte:
            source, channel = _core.parse_matte(a.matte)
            self.matte = (absolute(source) + ":" + channel) if source else a.matte
        self.options = dict(over=a.over, depth=a.depth or None, downsample=a.downsample, fps=a.fps,
                            pixel_aspect=a.pixel_aspect, look=a.look or None, preset=absolute(a.preset) or None,
                            sets=list(a.set))
        self.writing = dict(format=a.format or None, float=a.float, compression=a.compression or None)
        self.module_path = absolute(module_path)
        self.threads = a.threads

    def __getstate__(self):
        d = dict(self.__dict__)
        for k in ("input", "output", "map"):
            d[k] = d[k].text if d[k] is not None else None
        return d

    def __setstate__(self, d):
        roles = {"input": "input", "output": "-o", "map": "--map-layer"}
        for k, role in roles.items():
            d[k] = _core.FramePattern(d[k], role) if d[k] is not None else None
        self.__dict__.update(d)

    def frame_args(self, frame):
        """The keyword arguments of tressa.render for one frame (files named, not yet read)."""
        kw = dict(self.options, frame=frame)
        if self.map is not None:
            kw["map_layer"] = self.map.at(frame)
        if self.matte:
            # A matte file may be a frame pattern, as for the tool.
            source, channel = _core.parse_matte(self.matte)
            kw["matte"] = (_core.FramePattern(source, "--matte").at(frame) if source else "") + ":" + channel
        return kw

_worker_renderers = {}
_worker_lock = threading.Lock()


def _keep_frame_memory():
    """Dask's nanny starts workers with MALLOC_TRIM_THRESHOLD_ set, which turns off glibc's own
    choice of when to map memory: every frame-sized buffer is then mapped and unmapped, and frames
    rendered at once in one worker fault their pages in again and again (a third of the speed with
    15 frames at once). Buffers of frames come from the heap again, and stay there between frames."""
    try:
        import ctypes
        libc = ctypes.CDLL("libc.so.6")
        m_trim_threshold, m_mmap_threshold = -1, -3
        libc.mallopt(m_mmap_threshold, 64 << 20)
        libc.mallopt(m_trim_threshold, 512 << 20)
    except (OSError, AttributeError):
        pass  # not glibc: nothing to undo


def _renderer_for(module_path):
    with _worker_lock:
        r = _worker_renderers.get(module_path)
        if r is None:
            if not _worker_renderers:
                _keep_frame_memory()
            r = _worker_renderers[module_path] = tressa.Renderer(module_path or tressa.module_path())
        return r


def is_whole(path):
    """True when the file reads back completely as an image."""
    try:
        tressa.read(path)
        return True
    except (OSError, ValueError):
        return False


def _frame_threads(job):
    if job.threads > 0:
        return job.threads
    # The machine's cores shared by its worker processes (the local cluster says how many; give
    # TRESSA_FARM_PROCESSES_PER_HOST to dask-worker --nworkers N) and by the frames each renders at once.
    processes = int(os.environ.get("TRESSA_FARM_PROCESSES_PER_HOST", "1") or 1)
    try:
        from distributed import get_worker
        worker = get_worker()
        at_once = worker.state.nthreads if hasattr(worker, "state") else worker.nthreads
    except (ImportError, ValueError):
        at_once = 1
    return max(1, (os.cpu_count() or 1) // max(1, processes * at_once))


_still_layers = {}


def _read_layer(path, role):
    """A layer file as (array, colour metadata); a file every frame reads (a still input) is read
    once a worker."""
    try:
        try:
            st = os.stat(path)
        except OSError:
            return tressa.read(path, with_metadata=True)  # refused with the tool's message
        key = (path, st.st_mtime_ns, st.st_size)
        with _worker_lock:
            image = _still_layers.get(key)
        if image is None:
            image = tressa.read(path, with_metadata=True)
            with _worker_lock:
                if len(_still_layers) >= 4:
                    _still_layers.clear()
                _still_layers[key] = image
        return image
    except OSError as e:
        raise OSError("%s %s" % (role, e)) from None


def render_chunk(job, frames):
    """Renders frames on a worker. Returns one (frame, status, detail, seconds) a frame: status
    "written", "whole" (already there), "skipped" (bad input) or "failed" (the render failed);
    seconds (checking, reading, rendering, writing) of the frame on the worker."""
    renderer = _renderer_for(job.module_path)
    threads = _frame_threads(job)
    results = []
    for frame in frames:
        t0 = time.perf_counter()
        out = job.output.at(frame)
        if os.path.exists(out) and is_whole(out):
            results.append((frame, "whole", out, (time.perf_counter() - t0, 0.0, 0.0, 0.0)))
            continue
        t1 = t2 = time.perf_counter()
        try:
            # A still layer is decoded once a worker; a sequence's frames are read by the render itself.
            # A sequence's frames carry their own colour metadata, as the tool's outputs do.
            layer, metadata = None, None
            if job.input is not None:
                if job.input.is_sequence:
                    layer = job.input.at(frame)
                else:
                    layer, metadata = _read_layer(job.input.text, "input")
            kw = job.frame_args(frame)
            if "map_layer" in kw and not job.map.is_sequence:
                kw["map_layer"] = _read_layer(kw["map_layer"], "map layer")[0]
            t2 = time.perf_counter()
            writing = tressa.render_to_file(out, layer, threads=threads, renderer=renderer, metadata=metadata,
                                            **job.writing, **kw)
            rendering = time.perf_counter() - t2 - writing
            results.append((frame, "written", out, (t1 - t0, t2 - t1, rendering, writing)))
        except (OSError, ValueError) as e:
            results.append((frame, "skipped", "frame %d: %s" % (frame, e), (t1 - t0, t2 - t1, time.perf_counter() - t2, 0.0)))
        except RuntimeError as e:
            results.append((frame, "failed", "frame %d: %s" % (frame, e), (t1 - t0, t2 - t1, time.perf_counter() - t2, 0.0)))
    return results


class Progress:
    """Frames done of total, rate, time left and failures, on one line of stderr."""

    def __init__(self, total, shown):
        self.total, self.shown = total, shown
        self.done = self.rendered = self.whole = self.failed = 0
        self.seconds = [0.0, 0.0, 0.0, 0.0]  # checking, reading, rendering, writing, summed over frames
        self.start = time.monotonic()
        self.last = 0.0
        self.printed = ""

    def add(self, results):
        for _, status, _, seconds in results:
            self.done += 1
            self.seconds = [a + b for a, b in zip(self.seconds, seconds)]
            if status == "written":
                self.rendered += 1
            elif status == "whole":
                self.whole += 1
            else:
                self.failed += 1
        self.show()

    def line(self):
        elapsed = time.monotonic() - self.start
        rate = self.rendered / elapsed if elapsed > 0 else 0.0
        left = self.total - self.done
        eta = "%ds left" % round(left / rate) if rate > 0 and left else ("done" if not left else "?")
        text = "%d of %d frames, %.2f frames/s, %s" % (self.done, self.total, rate, eta)
        if self.whole:
            text += ", %d already whole" % self.whole
        if self.failed:
            text += ", %d failed" % self.failed
        return text

    def show(self, final=False):
        if not self.shown:
            return
        now = time.monotonic()
        line = self.line()
        if line != self.printed and (final or now - self.last >= 0.5 or self.done == self.total):
            self.last, self.printed = now, line
            sys.stderr.write("\r\x1b[K" + line if sys.stderr.isatty() else line + "\n")
        if final and sys.stderr.isatty():
            sys.stderr.write("\n")
        sys.stderr.flush()


def remove_stale_temporaries(job, frames):
    """Files the atomic writer of a lost worker left beside the frames (out.png.tmpXXXXXX)."""
    removed = 0
    for f in frames:
        for t in glob.glob(glob.escape(job.output.at(f)) + ".tmp??????"):
            try:
                os.remove(t)
                removed += 1
            except FileNotFoundError:
                pass
    return removed


def plan(a):
    """Checks everything the tool checks before rendering; returns the job and its frames."""
    try:
        first, last = _core.parse_frames(a.frames)
        if a.chunk < 0 or a.workers < 0 or a.threads < 0:
            raise UsageError("--chunk, --workers and --threads take 1 or more")
        # Workers find their own module unless one is named: the machines need not share paths.
        job = Job(a, a.plugin or None)
        frames = list(range(first, last + 1))
        # The tool's checks of every output, on the client: the folders as the workers must see them.
        matte_file = _core.parse_matte(a.matte)[0] if a.matte else ""
        module = a.plugin or tressa.module_path()
        _core.check_outputs(a.output, first, last, a.input, a.map_layer, matte_file, [a.preset, module], a.force,
                            a.format, a.float, a.over, a.compression)
        if job.options["depth"] is None and job.input is not None and job.input.is_sequence:
            # As the tool: a sequence renders at the depth of its first frame that reads.
            for f in frames:
                try:
                    job.options["depth"] = 16 if tressa.read(job.input.at(f)).dtype.itemsize == 2 else 8
                    break
                except OSError:
                    continue  # reported when its turn comes
        renderer = tressa.Renderer(module)
        for f in (first, last):
            # The values at both ends: every keyframe is checked whatever the frame.
            renderer.check(_render_args(job, f))
        return job, frames
    except (ValueError, OSError) as e:
        raise UsageError(str(e)) from None


def _render_args(job, frame):
    """The arguments the workers will render with, for the client's checks (no image read)."""
    kw = job.frame_args(frame)
    kw.pop("map_layer", None)
    matte = kw.get("matte")
    if matte and not matte.startswith(":"):
        kw.pop("matte")  # a matte file is read on the worker
    return tressa.render_args(None, **kw)


def chunks_of(frames, size):
    return [frames[i:i + size] for i in range(0, len(frames), size)]


def print_timings(progress, slots, wall, out):
    n = max(1, progress.done)
    check, read, render, write = (1000 * s / n for s in progress.seconds)
    busy = sum(progress.seconds)
    print("tressa farm: %d frames in %.2f s, %d at once: %.2f frames/s; a frame on its worker: checking %.1f ms, "
          "reading %.1f ms, rendering %.1f ms, writing %.1f ms; workers busy %.0f%% of the time"
          % (progress.done, wall, slots, progress.done / wall if wall > 0 else 0.0, check, read, render, write,
             100 * busy / (wall * slots) if wall > 0 else 0.0), file=out)


def run(a, client, out=sys.stderr):
    """Renders the run on `client`'s cluster; returns the exit status."""
    job, frames = plan(a)
    info = client.scheduler_info().get("workers", {})
    slots = max(1, sum(w.get("nthreads", 1) for w in info.values()))
    size = a.chunk or max(1, min(8, len(frames) // (4 * slots)))
    progress = Progress(len(frames), not a.quiet and (a.progress or out.isatty()))
    futures = [client.submit(render_chunk, job, c, pure=False) for c in chunks_of(frames, size)]
    from distributed import as_completed
    problems = []
    try:
        for fut in as_completed(futures):
            results = fut.result()
            progress.add(results)
            problems += [r for r in results if r[1] in ("skipped", "failed")]
    except KeyboardInterrupt:
        client.cancel(futures)
        progress.show(final=True)
        print("tressa farm: cancelled; %d of %d frames written" % (progress.rendered + progress.whole, len(frames)),
              file=out)
        return EXIT_CANCELLED
    progress.show(final=True)
    if a.timings:
        print_timings(progress, slots, time.monotonic() - progress.start, out)
    remove_stale_temporaries(job, frames)
    written = progress.rendered + progress.whole
    tally = "%d of %d frames written" % (written, len(frames))
    if problems:
        problems.sort()
        for frame, status, detail, _ in problems:
            print("tressa farm: %s %s" % ("skipped" if status == "skipped" else "failed", detail), file=out)
        failed = [p for p in problems if p[1] == "failed"]
        print("tressa farm: %d of %d frames %s; %s" % (len(problems), len(frames),
              "failed" if failed else "skipped", tally), file=out)
        return EXIT_RENDER_FAILED if failed else EXIT_BAD_INPUT
    if not a.quiet:
        print("tressa farm: %s (%d rendered, %d already whole)" % (tally, progress.rendered, progress.whole), file=out)
    return EXIT_SUCCESS


def main(argv=None):
    a = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        plan(a)  # refuse bad input before a cluster is started
    except UsageError as e:
        print("tressa farm: %s" % e, file=sys.stderr)
        return EXIT_BAD_INPUT
    from distributed import Client, LocalCluster
    if a.scheduler:
        with Client(a.scheduler) as client:
            return run(a, client)
    # Worker processes share the cores; each renders that many frames at once.
    cores = os.cpu_count() or 1
    processes = a.workers or cores
    os.environ["TRESSA_FARM_PROCESSES_PER_HOST"] = str(processes)
    with LocalCluster(n_workers=processes, threads_per_worker=max(1, cores // processes), processes=True,
                      dashboard_address=":0",
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        return run(a, client)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    # Run as the package's module, so the tasks name tressa.farm.render_chunk for the workers.
    from tressa import farm
    sys.exit(farm.main())
