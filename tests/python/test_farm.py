"""The farm on a local cluster of worker processes on loopback, against `tressa render -j`."""
import glob
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import pytest

import tressa
from conftest import TOOL, frames_in, layer_image, run_tool

FRAMES = "1-48"
PRESET = ('{"Light Direction": {"keys": [[1, -45], [48, 45]]}, "Length": {"keys": [[1, 10], [48, 40]]},'
          ' "Density": 600}')


def farm(*args, check_status=None, **popen):
    cmd = [sys.executable, "-m", "tressa.farm", *map(str, args)]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=300, **popen)
    if check_status is not None:
        assert p.returncode == check_status, p.stderr
    return p


def tool_sequence(tmp_path_factory, downsample):
    d = tmp_path_factory.mktemp("tool")
    (d / "swing.json").write_text(PRESET)
    (d / "downsample").write_text(downsample)
    run_tool("render", "-o", d / "out_%04d.png", "--frames", FRAMES, "--preset", d / "swing.json",
             "--downsample", downsample, "-j", "4", "-q")
    return d


@pytest.fixture(scope="module")
def sequence(tmp_path_factory):
    """The tool's frames of the run most tests render again (the sample, keyframed, small)."""
    return tool_sequence(tmp_path_factory, "1/4")


@pytest.fixture(scope="module")
def slower_sequence(tmp_path_factory):
    """The same at four times the pixels, so that frames are in flight when a worker is killed."""
    return tool_sequence(tmp_path_factory, "1/2")


def farm_args(sequence, out):
    return ["-o", out / "out_%04d.png", "--frames", FRAMES, "--preset", sequence / "swing.json",
            "--downsample", (sequence / "downsample").read_text(), "--progress"]


def assert_same_frames(sequence, out, count=48):
    names = frames_in(out)
    assert names == ["out_%04d.png" % f for f in range(1, count + 1)], names
    for n in names:
        assert (out / n).read_bytes() == (sequence / n).read_bytes(), n


def test_frames_are_the_tools(sequence, tmp_path):
    p = farm(*farm_args(sequence, tmp_path), "--workers", "3", check_status=0)
    assert_same_frames(sequence, tmp_path)
    assert "48 of 48 frames written (48 rendered, 0 already made by this job)" in p.stderr
    assert "48 of 48 frames" in p.stderr.splitlines()[-2]  # the progress line


@pytest.fixture
def cluster():
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      host="127.0.0.1") as c, Client(c) as client:
        yield c, client


def test_a_killed_worker_loses_nothing(slower_sequence, tmp_path, cluster):
    c, client = cluster
    sequence = slower_sequence
    run = subprocess.Popen([sys.executable, "-m", "tressa.farm", *map(str, farm_args(sequence, tmp_path)),
                            "--scheduler", c.scheduler_address, "--chunk", "3", "--threads", "1"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 120
    while len(glob.glob(str(tmp_path / "out_*.png"))) < 6 and time.monotonic() < deadline and run.poll() is None:
        time.sleep(0.02)
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    os.kill(victim, signal.SIGKILL)
    assert run.poll() is None and len(glob.glob(str(tmp_path / "out_*.png"))) < 40  # killed mid-run
    _, err = run.communicate(timeout=300)
    assert run.returncode == 0, err
    assert_same_frames(sequence, tmp_path)
    assert not glob.glob(str(tmp_path / "*.tmp*"))
    assert victim not in client.run(os.getpid).values()  # the worker really went


def test_a_late_worker_takes_frames(sequence, tmp_path):
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None,
                      host="127.0.0.1") as c, Client(c) as client:
        first = next(iter(client.run(os.getpid).values()))
        run = subprocess.Popen([sys.executable, "-m", "tressa.farm", *map(str, farm_args(sequence, tmp_path)),
                                "--scheduler", c.scheduler_address, "--chunk", "2", "--threads", "1"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        while not glob.glob(str(tmp_path / "out_*.png")) and run.poll() is None:
            time.sleep(0.02)
        # The first worker is held while the second starts, so that work is left for it however
        # slowly a loaded machine starts a worker.
        os.kill(first, signal.SIGSTOP)
        try:
            c.scale(2)
            client.wait_for_workers(2, timeout=60)
        finally:
            os.kill(first, signal.SIGCONT)
        _, err = run.communicate(timeout=300)
        assert run.returncode == 0, err
        done = client.run(lambda: len(__import__("tressa.farm").farm._worker_renderers))
        assert sorted(done.values()) == [1, 1]  # both workers rendered
    assert_same_frames(sequence, tmp_path)


def test_a_restart_renders_only_what_is_missing(sequence, tmp_path):
    farm(*farm_args(sequence, tmp_path), "--workers", "2", check_status=0)
    for f in (3, 17, 40):
        os.remove(tmp_path / ("out_%04d.png" % f))
    cut = tmp_path / "out_0020.png"
    cut.write_bytes(cut.read_bytes()[:200])              # a frame half-written by a lost client
    (tmp_path / "out_0003.png.tmpA1b2C3").write_bytes(b"left by a killed worker")
    before = {n: os.stat(tmp_path / n).st_mtime_ns for n in os.listdir(tmp_path) if n.endswith(".png")}
    p = farm(*farm_args(sequence, tmp_path), "--workers", "2", check_status=0)
    assert "48 of 48 frames written (4 rendered, 44 already made by this job; rendered again: 1 changed since it " \
           "was written)" in p.stderr
    assert_same_frames(sequence, tmp_path)
    for n, mtime in before.items():
        if n not in ("out_0020.png",):
            assert os.stat(tmp_path / n).st_mtime_ns == mtime, n


def test_a_bad_frame_is_reported_and_the_rest_written(tmp_path):
    src, tool_out, out = tmp_path / "in", tmp_path / "tool", tmp_path / "farm"
    for d in (src, tool_out, out):
        d.mkdir()
    for f in range(1, 13):
        tressa.write(src / ("in_%02d.png" % f), layer_image(48 + f, 32))
    (src / "in_05.png").write_bytes(b"\x89PNG\r\n\x1a\nnot really")
    os.remove(src / "in_09.png")
    status, tool_err = run_tool("render", src / "in_%02d.png", "-o", tool_out / "out_%02d.png", "--frames", "1-12",
                                "--keep-going", "-q", check=False)
    assert status == 2
    p = farm(src / "in_%02d.png", "-o", out / "out_%02d.png", "--frames", "1-12", "--workers", "2", "--keep-going",
             check_status=2)
    assert frames_in(out) == frames_in(tool_out)
    for n in frames_in(out):
        assert (out / n).read_bytes() == (tool_out / n).read_bytes(), n
    skipped = [l.replace("tressa farm: ", "") for l in p.stderr.splitlines() if l.startswith("tressa farm: ")]
    tool_skipped = [l.replace("tressa: ", "") for l in tool_err.splitlines() if l.startswith("tressa: ")]
    assert skipped == tool_skipped


def test_bad_values_are_refused_before_any_render(tmp_path):
    p = farm("-o", tmp_path / "out_%04d.png", "--frames", "1-4", "--set", "Length=abc", check_status=2)
    assert p.stderr.strip() == 'tressa farm: --set: Length: "abc" is not a number'
    p = farm("-o", tmp_path / "out_%04d.png", "--frames", "4-1", check_status=2)
    assert "--frames \"4-1\": expected FIRST-LAST" in p.stderr
    p = farm("-o", tmp_path / "none" / "out_%04d.png", "--frames", "1-4", check_status=2)
    assert p.stderr.strip().endswith("cannot write there: no such directory: %s" % (tmp_path / "none"))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("args, expected", [
    pytest.param([], dict(input="", fps="25", depth=0, set=[], threads=0, over=False, plugin=""), id="defaults"),
    pytest.param(["in_%04d.png", "--set", "Length=4", "--set", "Density=9", "--depth", "16", "--over", "-q"],
                 dict(input="in_%04d.png", set=["Length=4", "Density=9"], depth=16, over=True, quiet=True),
                 id="given"),
])
def test_the_farm_takes_the_tools_render_options(args, expected):
    from tressa import farm as farm_module
    a = farm_module.parse_args(["-o", "o_%04d.png", "--frames", "1-2", *args])
    assert {k: getattr(a, k) for k in expected} == expected


@pytest.mark.parametrize("args, message", [
    pytest.param(["-o", "o_%04d.png"], "required: --frames", id="frames-required"),
    pytest.param(["-o", "o_%04d.png", "--frames", "1-2", "-j", "2"], "unrecognized arguments: -j", id="tool-only"),
    pytest.param(["-o", "o_%04d.png", "--frames", "1-2", "--connect-timeout", "0"],
                 "--connect-timeout 0: expected seconds more than 0", id="connect-timeout"),
    pytest.param(["-o", "o_%04d.png", "--frames", "1-2", "--depth", "12"], "invalid choice: 12", id="depth"),
])
def test_the_farm_refuses_what_it_does_not_take(args, message):
    p = farm(*args, check_status=2)
    assert message in p.stderr


def test_the_tool_runs_the_farm(sequence, tmp_path):
    p = subprocess.run([TOOL, "farm", *map(str, farm_args(sequence, tmp_path)), "--workers", "2"],
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    assert_same_frames(sequence, tmp_path)


def test_sequences_of_layers_maps_and_mattes_are_the_tools(tmp_path):
    import numpy as np
    src, tool_out, out = tmp_path / "in", tmp_path / "tool", tmp_path / "farm"
    for d in (src, tool_out, out):
        d.mkdir()
    for f in range(1, 7):
        # Frames of both depths: the run takes the first frame's, as the tool does.
        tressa.write(src / ("in_%02d.png" % f), layer_image(64 + f, 40, sixteen=f % 2 == 0))
        tressa.write(src / ("map_%02d.png" % f), np.roll(layer_image(50, 30), 5 * f, axis=1))
        tressa.write(src / ("m_%02d.png" % f), np.roll(layer_image(30, 20, channels=3), 3 * f, axis=0))
    args = [src / "in_%02d.png", "--frames", "1-6", "--map-layer", src / "map_%02d.png", "--matte",
            "%s:inverse-green" % (src / "m_%02d.png"), "--over", "--set", "Map Property=Hue"]
    run_tool("render", *args, "-o", tool_out / "o_%02d.png", "-q")
    farm(*args, "-o", out / "o_%02d.png", "--workers", "2", check_status=0)
    assert frames_in(out) == frames_in(tool_out)
    for n in frames_in(out):
        assert (out / n).read_bytes() == (tool_out / n).read_bytes(), n


def small_run(out, *extra):
    return ["-o", out / "o_%02d.png", "--frames", "1-6", "--downsample", "1/4", "--workers", "2", *extra]


def tool_frames(tmp_path, *extra):
    d = tmp_path / "tool"
    d.mkdir()
    frames = "1-6" if "--frames" not in extra else extra[extra.index("--frames") + 1]
    extra = [a for a in extra if a not in ("--frames", frames)]
    run_tool("render", "-o", d / "o_%02d.png", "--frames", frames, "--downsample", "1/4", "-q", *extra)
    return d


def touch_frame(out):
    f = out / "o_03.png"
    f.write_bytes(f.read_bytes())  # the same bytes, written since


# (name, what to change between the runs, arguments of the second run, what its tally says): a
# frame is skipped only when the same job made it; what differs is made again, and the tally says why.
RESUMED = [
    ("same job", None, [], "(0 rendered, 6 already made by this job)"),
    ("other settings", None, ["--set", "Length=30"], "(6 rendered, 0 already made by this job; rendered again: "
                                                     "6 other settings)"),
    ("more frames", None, ["--frames", "1-8"], "(2 rendered, 6 already made by this job)"),
    ("a frame deleted", lambda d: os.remove(d / "o_02.png"), [], "(1 rendered, 5 already made by this job)"),
    ("a frame written since", touch_frame, [],
     "(1 rendered, 5 already made by this job; rendered again: 1 changed since it was written)"),
    ("no record", lambda d: os.remove(d / "o_%02d.png.farm.json"), [],
     "(6 rendered, 0 already made by this job; rendered again: 6 not made by this farm)"),
    ("other compression", None, ["--compression", "fast"],
     "(6 rendered, 0 already made by this job; rendered again: 6 other output options)"),
    ("--no-resume", None, ["--no-resume"], "(6 rendered, 0 already made by this job; rendered again: 6 --no-resume)"),
]


@pytest.mark.parametrize("name,change,args,tally", RESUMED, ids=[r[0] for r in RESUMED])
def test_a_rerun_skips_only_frames_of_the_same_job(name, change, args, tally, tmp_path):
    out = tmp_path / "farm"
    out.mkdir()
    farm(*small_run(out), check_status=0)
    if change is not None:
        change(out)
    p = farm(*small_run(out), *args, check_status=0)
    assert tally in p.stderr.strip().splitlines()[-1]
    tool = tool_frames(tmp_path, *[a for a in args if a != "--no-resume"])
    assert frames_in(out) == frames_in(tool)
    for n in frames_in(out):
        assert (out / n).read_bytes() == (tool / n).read_bytes(), n


def test_an_input_changed_renders_again(tmp_path):
    layer, out = tmp_path / "layer.png", tmp_path / "farm"
    out.mkdir()
    tressa.write(layer, layer_image(40, 30))
    farm(layer, *small_run(out), check_status=0)
    tressa.write(layer, layer_image(40, 30)[::-1].copy())
    p = farm(layer, *small_run(out), check_status=0)
    assert "rendered again: 6 another input" in p.stderr


# (name, the input frames there, arguments): a missing frame is refused before anything renders, with
# the tool's message, unless --keep-going.
MISSING = [
    ("input frame", {"in": [1, 2, 4]}, ["{d}/in_%02d.png"]),
    ("map layer frame", {"in": [1, 2, 3, 4], "map": [1, 3, 4]}, ["{d}/in_%02d.png", "--map-layer", "{d}/map_%02d.png"]),
    ("matte frame", {"in": [1, 2, 3, 4], "m": [2, 3, 4]}, ["{d}/in_%02d.png", "--matte", "{d}/m_%02d.png:luminance"]),
]


@pytest.mark.parametrize("name,there,args", MISSING, ids=[r[0] for r in MISSING])
def test_missing_frames_are_refused_up_front(name, there, args, tmp_path):
    for prefix, frames in there.items():
        for f in frames:
            tressa.write(tmp_path / ("%s_%02d.png" % (prefix, f)), layer_image(20, 14))
    out = tmp_path / "out"
    out.mkdir()
    argv = [a.replace("{d}", str(tmp_path)) for a in args] + ["--frames", "1-4", "-o", out / "o_%02d.png"]
    status, err = run_tool("render", *argv, check=False)
    assert status == 2
    p = farm(*argv, "--workers", "1", check_status=2)
    assert p.stderr.strip() == "tressa farm: " + err.strip()[len("tressa: "):]
    assert os.listdir(out) == []


def test_an_unreadable_frame_stops_the_run_without_keep_going(tmp_path):
    for f in range(1, 5):
        tressa.write(tmp_path / ("in_%02d.png" % f), layer_image(20, 14))
    (tmp_path / "in_03.png").write_bytes(b"\x89PNG\r\n\x1a\nnot really")
    p = farm(tmp_path / "in_%02d.png", "-o", tmp_path / "o_%02d.png", "--frames", "1-4", "--workers", "1",
             "--chunk", "1", check_status=2)
    lines = p.stderr.strip().splitlines()
    assert lines[-2].startswith("tressa farm: skipped frame 3: input ")
    assert lines[-1].startswith("tressa farm: stopped at a frame that cannot be read (--keep-going skips it)")


class DiesInChunk:
    """A worker plugin (given again to every restarted worker) whose worker exits in the chunk of frame 3."""

    def setup(self, worker):
        import tressa.farm as f
        real = f.render_chunk

        def dying(job, frames, records=None):
            if 3 in frames:
                os._exit(1)
            return real(job, frames, records)
        f.render_chunk = dying


def unreachable(tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]  # nothing listens once it is closed
    return farm(*small_run(tmp_path), "--scheduler", "tcp://127.0.0.1:%d" % port, "--connect-timeout", "1")


def scheduler_lost(tmp_path):
    port_file = tmp_path / "scheduler.json"
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", "0", "--no-dashboard", "--scheduler-file", port_file],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worker = None
    try:
        while not port_file.exists():
            time.sleep(0.02)
        time.sleep(0.05)
        address = json.loads(port_file.read_text())["address"]
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                                   "--no-dashboard", "--host", "127.0.0.1", "--no-nanny"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = tmp_path / "out"
        out.mkdir()
        run = subprocess.Popen([sys.executable, "-m", "tressa.farm", "-o", out / "o_%04d.png", "--frames", "1-400",
                                "--downsample", "1/2", "--chunk", "1", "--scheduler", address, "--connect-timeout", "1"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        while len(glob.glob(str(out / "o_*.png"))) < 2 and run.poll() is None:
            time.sleep(0.02)
        scheduler.kill()
        _, err = run.communicate(timeout=60)
        return subprocess.CompletedProcess(run.args, run.returncode, "", err)
    finally:
        scheduler.kill()
        if worker is not None:
            worker.kill()
            worker.wait()
        scheduler.wait()


def worker_dies(tmp_path):
    import dask
    from distributed import Client, LocalCluster
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}), \
            LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None,
                         host="127.0.0.1") as c, Client(c) as client:
        client.register_worker_plugin(DiesInChunk())
        return farm(*small_run(tmp_path)[:-2], "--chunk", "2", "--scheduler", c.scheduler_address)


# (name, the run, its exit status, its last line): a fault of the cluster ends in one line and the
# tally, never a traceback.
FAULTS = [
    ("unreachable scheduler", unreachable, 1,
     r"^tressa farm: cannot reach the scheduler at tcp://127\.0\.0\.1:\d+ within 1 s \(--connect-timeout\): "),
    ("scheduler lost", scheduler_lost, 1,
     r"^tressa farm: lost the scheduler at tcp://127\.0\.0\.1:\d+; \d+ of 400 frames written \("),
    ("worker dies in a chunk", worker_dies, 1, r"^tressa farm: 2 of 6 frames failed; 4 of 6 frames written$"),
]


@pytest.mark.parametrize("name,run,status,last", FAULTS, ids=[r[0] for r in FAULTS])
def test_cluster_faults_end_in_one_line_and_the_tally(name, run, status, last, tmp_path):
    p = run(tmp_path)
    assert p.returncode == status, p.stderr
    assert "Traceback" not in p.stderr, p.stderr
    assert re.match(last, p.stderr.strip().splitlines()[-1]), p.stderr
    if run is worker_dies:
        failed = [l for l in p.stderr.splitlines() if l.startswith("tressa farm: failed")]
        assert failed == ["tressa farm: failed frame %d: its worker died each time it ran (a crash, or out of memory)"
                          % f for f in (3, 4)]
        assert frames_in(tmp_path) == ["o_%02d.png" % f for f in (1, 2, 5, 6)]


def test_a_second_run_on_a_sequence_is_refused(tmp_path):
    from tressa import farm as farm_module
    lock = farm_module.SequenceLock(str(tmp_path / "o_%02d.png"))
    try:
        p = farm(*small_run(tmp_path), check_status=2)
        assert p.stderr.strip() == ("tressa farm: %s: the sequence is being written by another run (host %s, pid %d); "
                                    "wait for it to end" % (tmp_path / "o_%02d.png", socket.gethostname(), os.getpid()))
    finally:
        lock.release()
    farm(*small_run(tmp_path), check_status=0)
    assert frames_in(tmp_path) == ["o_%02d.png" % f for f in range(1, 7)]


def test_only_temporaries_whose_writer_is_gone_are_removed(tmp_path):
    from tressa import farm as farm_module
    out = tmp_path / "o.png"
    big = layer_image(3000, 2000, sixteen=True)
    writer = threading.Thread(target=tressa.write, args=(out, big), kwargs={"compression": "small"})
    writer.start()
    while writer.is_alive() and not any(os.path.getsize(t) for t in glob.glob(str(out) + ".tmp*")):
        time.sleep(0.001)  # until the writer is past making its file
    (tmp_path / "o.png.tmpA1b2C3").write_bytes(b"left by a killed worker")
    job = type("Job", (), {"output": tressa._core.FramePattern(str(out), "-o")})()
    assert farm_module.remove_stale_temporaries(job, [0]) == 1  # the abandoned one; not the one being written
    writer.join()
    assert tressa.read(out).shape == big.shape
    assert os.listdir(tmp_path) == ["o.png"]


# (name, farm arguments, where the dashboard listens): none unless asked, and then on loopback.
DASHBOARDS = [
    ("none unless asked", [], None),
    ("--dashboard on loopback", ["--dashboard"], "http://127.0.0.1:"),
]


@pytest.mark.parametrize("name,args,dashboard", DASHBOARDS, ids=[r[0] for r in DASHBOARDS])
def test_the_local_cluster_listens_on_loopback_only(name, args, dashboard, tmp_path):
    from distributed import Client, LocalCluster
    from tressa import farm as farm_module
    options = farm_module.local_cluster_options(farm_module.parse_args(list(map(str, small_run(tmp_path, *args)))))
    with LocalCluster(**options) as c, Client(c) as client:
        addresses = [c.scheduler_address] + list(client.scheduler_info()["workers"])
        assert all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses
        ports = {sock.getsockname() for sock in c.scheduler.http_server._sockets.values()}
        assert all(host == "127.0.0.1" for host, _ in ports), ports
        try:
            status = urllib.request.urlopen("http://127.0.0.1:%d/status" % ports.pop()[1], timeout=10).status
        except urllib.error.HTTPError as e:
            status = e.code
        assert status == (200 if dashboard else 404)
    p = farm(*small_run(tmp_path), *args, check_status=0)
    shown = [l for l in p.stderr.splitlines() if "dashboard" in l]
    if dashboard is None:
        assert shown == []
    else:
        assert len(shown) == 1 and shown[0].startswith("tressa farm: dashboard at " + dashboard), shown
