"""A sequence rendered over a Dask cluster: `python -m tressa.farm` (or `tressa farm`).

    python -m tressa.farm in_%04d.png -o out/out_%04d.png --frames 1-2000 --preset swing.json \\
        --scheduler tcp://head:8786

takes the arguments of `tressa render` for a sequence. Chunks of frames are Dask tasks; each worker
renders through the Python module and writes its frames atomically into the output folder, which
every worker must see. Without --scheduler (nor --workers or --dashboard) the same tasks run on the
client's own threads, a frame at once a core as the tool shares them. What farms do is survived: a worker lost mid-frame (its task runs again
elsewhere and leaves no half-written file), workers joining late, a worker that dies in a chunk
again and again (its frames are reported, the rest goes on), the scheduler lost (one line and the
tally), the client restarted (a frame is not rendered again when the same job made it: the run's
fingerprints are kept beside the sequence, OUT_PATTERN.farm.json). Missing input frames are refused
before anything renders, unless --keep-going, as `tressa render`; one run at a time writes a sequence
(a lock beside it, OUT_PATTERN.farm.lock).
"""

import argparse
import collections
import errno
import fcntl
import hashlib
import json
import logging
import os
import signal
import socket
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
                   help="worker processes of the local cluster; none: threads in this process, one per core")
    p.add_argument("--chunk", type=int, default=0, help="frames a task; none: from the frames and workers")
    p.add_argument("--timings", action="store_true",
                   help="print where the time went: reading, rendering and writing a frame, and the rest")
    p.add_argument("--resume", dest="resume", action="store_true", default=True,
                   help="skip a frame whose file this same job made (the default); render the rest")
    p.add_argument("--no-resume", dest="resume", action="store_false",
                   help="render every frame, whatever is there")
    p.add_argument("--dashboard", action="store_true",
                   help="serve the local cluster's dashboard on 127.0.0.1 and print its address")
    p.add_argument("--connect-timeout", type=float, default=10.0, metavar="SECONDS",
                   help="how long to try to reach --scheduler (default 10)")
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
        self.writing = dict(format=a.format or None, float=a.float, compression=a.compression or None,
                            force=a.force)
        self.module_path = absolute(module_path)
        self.threads = a.threads
        self.resume = a.resume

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
            if not _worker_renderers and "MALLOC_TRIM_THRESHOLD_" in os.environ:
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


def _file_identity(path):
    """What tells one file from another cheaply: size, modification time and a hash of its start
    (the header and then some)."""
    try:
        st = os.stat(path)
        with open(path, "rb") as f:
            head = hashlib.sha256(f.read(_HEAD_BYTES)).hexdigest()[:16]
        return "%d:%d:%s" % (st.st_size, st.st_mtime_ns, head)
    except OSError:
        return "missing"


_HEAD_BYTES = 64 << 10
_module_identities = {}


def _digest(*parts):
    return hashlib.sha256("\0".join(map(str, parts)).encode()).hexdigest()[:16]


def fingerprint(job, renderer, frame):
    """What made a frame, by part: the values after keyframes and the options of the render, the
    files read, the module and the output's options. Equal fingerprints: the same frame."""
    kw = job.frame_args(frame)
    matte = kw.get("matte") or ""
    source = _core.parse_matte(matte)[0] if matte else ""
    values = renderer.values_text(_render_args(job, frame))
    module = _module_identities.get(renderer.module_path)
    if module is None:
        module = _module_identities[renderer.module_path] = _digest(_core.__version__,
                                                                  _file_identity(renderer.module_path))
    o = job.options
    return {
        "settings": _digest(values, o["fps"], o["pixel_aspect"], o["downsample"], o["depth"], o["over"],
                            matte.rsplit(":", 1)[-1] if matte else ""),
        "input": _file_identity(job.input.at(frame)) if job.input is not None else "sample",
        "map": _file_identity(kw["map_layer"]) if "map_layer" in kw else "",
        "matte": _file_identity(source) if source else "",
        "module": module,
        "output": _digest(job.writing["format"], job.writing["float"], job.writing["compression"]),
    }


# Why a frame that was there is rendered again, for the tally.
REASONS = {
    "settings": "other settings", "input": "another input", "map": "another map layer", "matte": "another matte",
    "module": "another module version", "output": "other output options", "file": "changed since it was written",
    "record": "not made by this farm", "whole": "not whole", "no-resume": "--no-resume",
}


def _why_again(job, record, print_, out, st):
    """None when the frame on disk is the one this job makes; else the reason it is made again."""
    if not job.resume:
        return "no-resume"
    if not record:
        return "record"
    for part, value in print_.items():
        if record["fingerprint"].get(part) != value:
            return part
    if record.get("file") != [st.st_size, st.st_mtime_ns]:
        return "file"
    return None if is_whole(out) else "whole"


def render_chunk(job, frames, records=None):
    """Renders frames on a worker. Returns one (frame, status, detail, seconds, record) a frame:
    status "written" (detail: why a file that was there was made again, or None), "whole" (the
    same job made it), "skipped" (bad input) or "failed" (the render failed); seconds (checking,
    reading, rendering, writing) of the frame on the worker; record: the frame's fingerprint and
    file, to keep beside the sequence."""
    renderer = _renderer_for(job.module_path)
    threads = _frame_threads(job)
    records = records or {}
    results = []
    for frame in frames:
        t0 = time.perf_counter()
        out = job.output.at(frame)
        again = None
        try:
            print_ = fingerprint(job, renderer, frame)
        except (OSError, ValueError) as e:
            results.append((frame, "skipped", "frame %d: %s" % (frame, e), (time.perf_counter() - t0, 0.0, 0.0, 0.0),
                            None))
            continue
        try:
            st = os.stat(out)
        except OSError:
            st = None
        if st is not None:
            again = _why_again(job, records.get(frame), print_, out, st)
            if again is None:
                record = {"fingerprint": print_, "file": [st.st_size, st.st_mtime_ns]}
                results.append((frame, "whole", out, (time.perf_counter() - t0, 0.0, 0.0, 0.0), record))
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
            st = os.stat(out)
            record = {"fingerprint": print_, "file": [st.st_size, st.st_mtime_ns]}
            results.append((frame, "written", again, (t1 - t0, t2 - t1, rendering, writing), record))
        except (OSError, ValueError) as e:
            results.append((frame, "skipped", "frame %d: %s" % (frame, e),
                            (t1 - t0, t2 - t1, time.perf_counter() - t2, 0.0), None))
        except RuntimeError as e:
            results.append((frame, "failed", "frame %d: %s" % (frame, e),
                            (t1 - t0, t2 - t1, time.perf_counter() - t2, 0.0), None))
    return results


class Progress:
    """Frames done of total, rate, time left and failures, on one line of stderr."""

    def __init__(self, total, shown):
        self.total, self.shown = total, shown
        self.done = self.rendered = self.whole = self.failed = 0
        self.again = collections.Counter()  # frames that were there, made again, by reason
        self.seconds = [0.0, 0.0, 0.0, 0.0]  # checking, reading, rendering, writing, summed over frames
        self.start = time.monotonic()
        self.last = 0.0
        self.printed = ""

    def add(self, results):
        for _, status, detail, seconds, _ in results:
            self.done += 1
            self.seconds = [a + b for a, b in zip(self.seconds, seconds)]
            if status == "written":
                self.rendered += 1
                if detail:
                    self.again[detail] += 1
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
            text += ", %d already made by this job" % self.whole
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
    """Files the atomic writer of a lost worker left beside the frames (out.png.tmpXXXXXX): only
    those no one holds (a writer locks its temporary file while it lives, on any machine)."""
    removed = 0
    names = collections.defaultdict(set)  # the frames' names by folder: one listing a folder, not one a frame
    for f in frames:
        folder, name = os.path.split(job.output.at(f))
        names[folder].add(name)
    for folder, wanted in names.items():
        try:
            entries = os.listdir(folder or ".")
        except OSError:
            continue
        for entry in entries:
            stem, dot, tail = entry.rpartition(".")
            if not (dot and len(tail) == 9 and tail.startswith("tmp") and stem in wanted):
                continue
            t = os.path.join(folder, entry)
            try:
                fd = os.open(t, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
            except OSError:
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                os.remove(t)
                removed += 1
            except OSError:
                pass  # still being written, or gone already
            finally:
                os.close(fd)
    return removed


class SequenceLock:
    """One run at a time writes a sequence: a lock on OUT_PATTERN.farm.lock, held while the client
    lives (the kernel lets it go with the process), naming the holder for the message."""

    def __init__(self, output_pattern):
        self.path = output_pattern + ".farm.lock"
        while True:
            fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError as e:
                holder = os.pread(fd, 200, 0).decode(errors="replace").strip() or "another run"
                os.close(fd)
                if e.errno not in (errno.EWOULDBLOCK, errno.EAGAIN, errno.EACCES):
                    raise UsageError("%s: cannot lock the sequence: %s" % (self.path, e.strerror)) from None
                raise UsageError("%s: the sequence is being written by another run (%s); wait for it to end"
                                 % (output_pattern, holder)) from None
            # A run that ended removed the file after we opened it: lock the new one instead.
            try:
                same = os.stat(self.path).st_ino == os.fstat(fd).st_ino
            except FileNotFoundError:
                same = False
            if same:
                break
            os.close(fd)
        os.ftruncate(fd, 0)
        os.pwrite(fd, ("host %s, pid %d\n" % (socket.gethostname(), os.getpid())).encode(), 0)
        self.fd = fd

    def release(self):
        if self.fd is not None:
            try:
                os.remove(self.path)
            except OSError:
                pass
            os.close(self.fd)
            self.fd = None


class Records:
    """The fingerprint of each frame a run wrote, kept beside the sequence (OUT_PATTERN.farm.json)
    and replaced whole, at most every second and at the end."""

    def __init__(self, output_pattern):
        self.path = output_pattern + ".farm.json"
        self.frames = {}
        self.saved = time.monotonic()
        self.dirty = False
        try:
            with open(self.path, encoding="utf-8") as f:
                kept = json.load(f)
            self.frames = {int(k): v for k, v in kept.get("frames", {}).items() if isinstance(v, dict)}
        except (OSError, ValueError, AttributeError):
            pass  # none, or unreadable: no frame counts as this job's

    def of(self, frames):
        return {f: self.frames[f] for f in frames if f in self.frames}

    def add(self, results):
        for frame, _, _, _, record in results:
            if record is None:
                self.frames.pop(frame, None)
            else:
                self.frames[frame] = record
            self.dirty = True
        if time.monotonic() - self.saved >= 1.0:
            self.save()

    def save(self):
        if not self.dirty:
            return
        temporary = "%s.tmp%d" % (self.path, os.getpid())
        try:
            with open(temporary, "w", encoding="utf-8") as f:
                json.dump({"tressa farm": 1, "frames": {str(k): v for k, v in sorted(self.frames.items())}}, f)
            os.replace(temporary, self.path)
        except OSError:
            try:
                os.remove(temporary)
            except OSError:
                pass
            return  # the frames are there; a later run renders them again
        self.saved, self.dirty = time.monotonic(), False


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
        if not a.keep_going:
            _core.check_frames_exist(first, last, a.input, a.map_layer, matte_file)
        if job.options["depth"] is None and job.input is not None and job.input.is_sequence:
            # As the tool: a sequence renders at the depth of its first frame that reads.
            for f in frames:
                try:
                    job.options["depth"] = 16 if _core.read_bits(job.input.at(f)) > 8 else 8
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


CHUNKS_PER_SLOT = 16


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


def _tally(progress, total):
    text = "%d of %d frames written (%d rendered, %d already made by this job" % (
        progress.rendered + progress.whole, total, progress.rendered, progress.whole)
    if progress.again:
        text += "; rendered again: " + ", ".join("%d %s" % (n, REASONS[why])
                                                 for why, n in sorted(progress.again.items()))
    return text + ")"


def _task_error(e):
    """One line for a chunk whose task failed as a whole."""
    if type(e).__name__ == "KilledWorker":
        return "its worker died each time it ran (a crash, or out of memory)"
    text = str(e).strip().splitlines()
    return "%s: %s" % (type(e).__name__, text[0] if text else "")


class ThisProcess:
    """The threads of this process as the cluster of a run on one machine, with what run() asks of
    a Dask client: frames render and write without the GIL, so no worker process, scheduler or
    task messages are needed (they were a third of a short run)."""

    status = "running"
    scheduler = None

    def __init__(self, frames, threads):
        """As `tressa render` shares the cores: a frame at once a core, or --threads N each, at
        most the frames of the run."""
        from concurrent.futures import ThreadPoolExecutor
        try:
            cores = len(os.sched_getaffinity(0))
        except (AttributeError, OSError):
            cores = os.cpu_count() or 1
        self.threads = max(1, min(cores // threads if threads else cores, frames))
        self.frame_threads = threads or max(1, cores // self.threads)
        self.pool = ThreadPoolExecutor(self.threads, thread_name_prefix="tressa-farm")

    def scheduler_info(self):
        return {"workers": {"this process": {"nthreads": self.threads}}}

    def map(self, fn, *arguments, pure=False):
        return [self.pool.submit(fn, *a) for a in zip(*arguments)]

    def cancel(self, futures):
        for f in futures:
            f.cancel()

    @staticmethod
    def as_completed(futures):
        from concurrent.futures import as_completed
        return as_completed(futures)

    def close(self):
        self.pool.shutdown(cancel_futures=True)


def _scheduler_lost(client, e):
    if isinstance(client, ThisProcess):
        return False  # the task itself failed
    from concurrent.futures import CancelledError
    from distributed.comm.core import CommClosedError
    return isinstance(e, (CancelledError, CommClosedError, OSError, TimeoutError)) or client.status != "running"


def run(a, client, out=sys.stderr, planned=None):
    """Renders the run on `client`'s cluster; returns the exit status. planned: what plan(a) gave,
    when the caller checked the run already."""
    job, frames = planned or plan(a)
    records = Records(job.output.text)
    info = client.scheduler_info().get("workers", {})
    slots = max(1, sum(w.get("nthreads", 1) for w in info.values()))
    if isinstance(client, ThisProcess):
        size = a.chunk or 1  # a frame a task costs nothing here
        job.threads = client.frame_threads
        as_completed = client.as_completed
    else:
        # Many chunks a slot: the last ones leave slots idle for at most a chunk's time.
        size = a.chunk or max(1, min(8, len(frames) // (CHUNKS_PER_SLOT * slots)))
        from distributed import as_completed
    progress = Progress(len(frames), not a.quiet and (a.progress or out.isatty()))
    chunks = chunks_of(frames, size)
    # One message for all the tasks: a submit each was a tenth of a second of a 200-frame run.
    futures = dict(zip(client.map(render_chunk, [job] * len(chunks), chunks, [records.of(c) for c in chunks],
                                  pure=False), chunks))
    problems = []
    ending = None  # why the run stopped early: "lost", "stopped"
    try:
        try:
            for fut in as_completed(list(futures)):
                try:
                    results = fut.result()
                except Exception as e:  # the chunk's task, not one of its frames
                    if _scheduler_lost(client, e):
                        ending = "lost"
                        break
                    results = [(f, "failed", "frame %d: %s" % (f, _task_error(e)), (0.0, 0.0, 0.0, 0.0), None)
                               for f in futures[fut]]
                progress.add(results)
                records.add(results)
                bad = [r for r in results if r[1] in ("skipped", "failed")]
                problems += bad
                if not a.keep_going and any(r[1] == "skipped" for r in bad):
                    ending = "stopped"  # as the tool without --keep-going: the first bad frame ends the run
                    client.cancel(list(futures))
                    break
        except Exception as e:
            if not _scheduler_lost(client, e):
                raise
            ending = "lost"
    except KeyboardInterrupt:
        client.cancel(list(futures))
        progress.show(final=True)
        records.save()
        print("tressa farm: cancelled; %d of %d frames written" % (progress.rendered + progress.whole, len(frames)),
              file=out)
        return EXIT_CANCELLED
    finally:
        records.save()
    progress.show(final=True)
    if a.timings:
        print_timings(progress, slots, time.monotonic() - progress.start, out)
    remove_stale_temporaries(job, frames)
    tally = _tally(progress, len(frames))
    problems.sort(key=lambda r: r[0])
    for frame, status, detail, _, _ in problems:
        print("tressa farm: %s %s" % ("skipped" if status == "skipped" else "failed", detail), file=out)
    if ending == "lost":
        a.scheduler_lost = True
        print("tressa farm: lost the scheduler at %s; %s" % (client.scheduler.address if client.scheduler else a.scheduler,
                                                            tally), file=out)
        return EXIT_RENDER_FAILED
    failed = [p for p in problems if p[1] == "failed"]
    if ending == "stopped":
        print("tressa farm: stopped at a frame that cannot be read (--keep-going skips it); %s" % tally, file=out)
        return EXIT_RENDER_FAILED if failed else EXIT_BAD_INPUT
    if problems:
        print("tressa farm: %d of %d frames %s; %d of %d frames written" % (len(problems), len(frames),
              "failed" if failed else "skipped", progress.rendered + progress.whole, len(frames)), file=out)
        return EXIT_RENDER_FAILED if failed else EXIT_BAD_INPUT
    if not a.quiet:
        print("tressa farm: %s" % tally, file=out)
    return EXIT_SUCCESS


def local_cluster_options(a):
    """The local cluster: a worker in this process with a thread per core (frames render and write
    without the GIL), or --workers N processes sharing the cores; everything on loopback, the
    dashboard only when asked for (and then on loopback too)."""
    cores = os.cpu_count() or 1
    processes = a.workers or 1
    # In this process no worker has to start an interpreter and load the module, and that start
    # was a third of a short run.
    return dict(n_workers=processes, threads_per_worker=max(1, cores // processes), processes=a.workers > 0,
                protocol="tcp://", host="127.0.0.1", dashboard_address="127.0.0.1:0" if a.dashboard else None,
                worker_dashboard_address=None, silence_logs=logging.ERROR,
                # The scheduler's plain HTTP routes (health, metrics) on loopback too, on a free port.
                scheduler_kwargs=dict(dashboard=bool(a.dashboard), dashboard_address="127.0.0.1:0"))


def _on_cluster(a, out, planned=None):
    if not (a.scheduler or a.workers or a.dashboard):
        planned = planned or plan(a)
        threads = ThisProcess(len(planned[1]), a.threads)
        try:
            return run(a, threads, out, planned)
        finally:
            threads.close()
    import dask
    from distributed import Client, LocalCluster
    # A lost scheduler or worker is reported in one line, not in the cluster's own tracebacks.
    # Nor asyncio's note of a cluster timer left pending when an in-process cluster closes.
    for name in ["distributed", "asyncio"] + list(logging.root.manager.loggerDict):
        if name.split(".")[0] in ("distributed", "asyncio"):
            logging.getLogger(name).setLevel(logging.CRITICAL)
    with dask.config.set({"distributed.comm.timeouts.connect": "%gs" % a.connect_timeout}):
        if a.scheduler:
            try:
                client = Client(a.scheduler, timeout=a.connect_timeout)
            except (OSError, TimeoutError, ValueError) as e:
                reason = str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__
                print("tressa farm: cannot reach the scheduler at %s within %g s (--connect-timeout): %s"
                      % (a.scheduler, a.connect_timeout, reason), file=out)
                return EXIT_RENDER_FAILED
            if a.dashboard:
                print("tressa farm: dashboard at %s" % client.dashboard_link, file=out)
            status = run(a, client, out, planned)
            if not getattr(a, "scheduler_lost", False):
                client.close()  # a lost one is left to the exit: closing it only prints the cluster's tracebacks
            return status
        options = local_cluster_options(a)
        os.environ["TRESSA_FARM_PROCESSES_PER_HOST"] = str(options["n_workers"])
        with LocalCluster(**options) as cluster, Client(cluster) as client:
            if a.dashboard:
                print("tressa farm: dashboard at %s" % client.dashboard_link, file=out)
            return run(a, client, out, planned)


def main(argv=None):
    a = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        if a.connect_timeout <= 0:
            raise UsageError("--connect-timeout %g: expected seconds more than 0" % a.connect_timeout)
        planned = plan(a)  # refuse bad input before a cluster is started
        lock = SequenceLock(planned[0].output.text)
    except UsageError as e:
        print("tressa farm: %s" % e, file=sys.stderr)
        return EXIT_BAD_INPUT
    try:
        status = _on_cluster(a, sys.stderr, planned)
    finally:
        lock.release()
    if getattr(a, "scheduler_lost", False):
        sys.stderr.flush()
        os._exit(status)  # the client's threads would only retry and print what the tally said
    return status


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    # Run as the package's module, so the tasks name tressa.farm.render_chunk for the workers.
    from tressa import farm
    status = farm.main()
    # Every output is written and closed: the interpreter's teardown (modules, the effect module,
    # the frames' memory) only delays the exit.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
