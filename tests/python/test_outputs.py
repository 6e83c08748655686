"""Outputs: the tool's up-front checks refused by the farm with the same messages, the output
options (--format, --float, --compression) giving the tool's bytes, and colour metadata carried."""
import os
import re
import stat
import subprocess
import sys
import threading

import numpy as np
import pytest

import tressa
from conftest import frames_in, layer_image, run_tool, tool_message


def farm(*args):
    p = subprocess.run([sys.executable, "-m", "tressa.farm", *map(str, args)], capture_output=True, text=True,
                       timeout=300)
    return p.returncode, p.stderr


def farm_message(stderr):
    line = stderr.strip().splitlines()[-1]
    assert line.startswith("tressa farm: "), stderr
    return line[len("tressa farm: "):]


def same_file(a, b):
    """Byte for byte but the time of writing, which TIFF and OpenEXR files record to the second."""
    stamp = re.compile(rb"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d")
    return stamp.sub(b"(time)", a.read_bytes()) == stamp.sub(b"(time)", b.read_bytes())


def read_only(path):
    path.write_bytes(b"kept")
    path.chmod(0o444)


# (name, what to make in the folder, arguments with {d} for the folder)
REFUSED = [
    ("output is the input", lambda d: tressa.write(d / "o_0002.png", layer_image(8, 8)),
     ["{d}/o_0002.png", "-o", "{d}/o_%04d.png", "--frames", "1-3"]),
    ("output is the preset", lambda d: (d / "o_0001.png").write_text("{}"),
     ["-o", "{d}/o_%04d.png", "--frames", "1-2", "--preset", "{d}/o_0001.png"]),
    ("output is the map layer", lambda d: tressa.write(d / "o_0003.png", layer_image(8, 8)),
     ["-o", "{d}/o_%04d.png", "--frames", "1-3", "--map-layer", "{d}/o_0003.png"]),
    ("name too long", None, ["-o", "{d}/" + "n" * 240 + "_%04d.png", "--frames", "1-2"]),
    ("read-only output", lambda d: read_only(d / "o_0002.png"), ["-o", "{d}/o_%04d.png", "--frames", "1-2"]),
    ("output is a folder", lambda d: (d / "o_0001.png").mkdir(), ["-o", "{d}/o_%04d.png", "--frames", "1-2"]),
    ("no such folder", None, ["-o", "{d}/none/o_%04d.png", "--frames", "1-2"]),
    ("folder is a file", lambda d: (d / "f").write_text(""), ["-o", "{d}/f/o_%04d.png", "--frames", "1-2"]),
    ("many frames to one file", None, ["-o", "{d}/o.png", "--frames", "1-2"]),
    ("JPEG without --over", None, ["-o", "{d}/o_%04d.jpg", "--frames", "1-2"]),
    ("--float to PNG", None, ["-o", "{d}/o_%04d.png", "--frames", "1-2", "--float"]),
    ("unknown format", None, ["-o", "{d}/o_%04d.png", "--frames", "1-2", "--format", "gif"]),
    ("name gives no format", None, ["-o", "{d}/o_%04d.xyz", "--frames", "1-2"]),
    ("bad compression", None, ["-o", "{d}/o_%04d.png", "--frames", "1-2", "--compression", "11"]),
]


@pytest.mark.parametrize("name,make,args", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_outputs_have_the_tools_messages(name, make, args, tmp_path):
    if make is not None:
        make(tmp_path)
    before = sorted(os.listdir(tmp_path))
    argv = [a.replace("{d}", str(tmp_path)) for a in args]
    status, err = run_tool("render", *argv, check=False)
    assert status == 2, err
    farm_status, farm_err = farm(*argv, "--workers", "1")
    assert farm_status == 2, farm_err
    assert farm_message(farm_err) == tool_message(err)
    assert sorted(os.listdir(tmp_path)) == before


def test_force_replaces_a_read_only_output(tmp_path):
    read_only(tmp_path / "o_0002.png")
    status, err = farm("-o", tmp_path / "o_%04d.png", "--frames", "1-2", "--downsample", "1/8", "--force",
                       "--workers", "1")
    assert status == 0, err
    tressa.read(tmp_path / "o_0002.png")


OPTIONS = [
    ("o_%02d.tif", ["--format", "tiff"]),
    ("o_%02d.out", ["--format", "exr"]),
    ("o_%02d.exr", ["--float"]),
    ("o_%02d.tif", ["--float"]),
    ("o_%02d.png", ["--compression", "small"]),
    ("o_%02d.png", ["--compression", "0"]),
    ("o_%02d.jpg", ["--over", "--depth", "16"]),
]


@pytest.fixture(scope="module")
def opaque_layer(tmp_path_factory):
    path = tmp_path_factory.mktemp("layer") / "opaque.png"
    tressa.write(path, layer_image(40, 28, sixteen=True, channels=3))
    return path


@pytest.mark.parametrize("name,options", OPTIONS, ids=[" ".join([n] + o) for n, o in OPTIONS])
def test_farm_output_options_are_the_tools(name, options, opaque_layer, tmp_path):
    tool_out, out = tmp_path / "tool", tmp_path / "farm"
    tool_out.mkdir(), out.mkdir()
    args = [opaque_layer, "--frames", "1-3", "--set", "Length=12", *options]
    run_tool("render", *args, "-o", tool_out / name, "-j", "2", "-q")
    status, err = farm(*args, "-o", out / name, "--workers", "1")
    assert status == 0, err
    assert frames_in(out) == frames_in(tool_out)
    for n in frames_in(out):
        assert same_file(out / n, tool_out / n), n


def test_write_and_render_to_file_take_the_tools_options(opaque_layer, tmp_path):
    for name, options in OPTIONS:
        kwargs = {"format": None, "float": "--float" in options, "compression": None, "over": "--over" in options,
                  "depth": 16 if "--depth" in options else None}
        if "--format" in options:
            kwargs["format"] = options[options.index("--format") + 1]
        if "--compression" in options:
            kwargs["compression"] = options[options.index("--compression") + 1]
        tool = tmp_path / ("tool_" + name.replace("%02d", "x"))
        run_tool("render", opaque_layer, "--set", "Length=12", *options, "-o", tool, "-q")
        mine = tmp_path / ("mine_" + name.replace("%02d", "x"))
        tressa.render_to_file(mine, opaque_layer, sets=["Length=12"], **kwargs)
        assert same_file(mine, tool), (name, options)
    # An 8-bit frame as an array is the tool's PNG file, compressed alike.
    tool = tmp_path / "tool8.png"
    run_tool("render", "-o", tool, "--downsample", "1/4", "--compression", "small", "-q")
    tressa.write(tmp_path / "mine8.png", tressa.render(downsample="1/4"), compression="small")
    assert (tmp_path / "mine8.png").read_bytes() == tool.read_bytes()
    with pytest.raises(ValueError, match=r'^--compression "best": expected fast, default, small'):
        tressa.write(tmp_path / "x.png", layer_image(4, 4), compression="best")
    with pytest.raises(ValueError, match="--float: PNG holds integer samples only"):
        tressa.write(tmp_path / "x.png", layer_image(4, 4), float=True)
    assert not os.path.exists(tmp_path / "x.png")


def read_fifo(path, got):
    with open(path, "rb") as f:
        got.append(f.read())


# (name, format, what the output is) for tressa.write into what is not a regular file: written into,
# never replaced; the FIFO's reader gets the bytes the file would hold.
WRITTEN_INTO = [
    ("/dev/null as PNG", "png", "devnull"),
    ("/dev/null as OpenEXR", "exr", "devnull"),
    ("FIFO as PNG", "png", "fifo"),
    ("FIFO as TIFF", "tiff", "fifo"),
]


@pytest.mark.parametrize("name,fmt,kind", WRITTEN_INTO, ids=[r[0] for r in WRITTEN_INTO])
def test_write_into_a_device_or_fifo_replaces_nothing(name, fmt, kind, tmp_path):
    image = layer_image(16, 12)
    tressa.write(tmp_path / "ref", image, format=fmt)
    out = "/dev/null" if kind == "devnull" else str(tmp_path / "out")
    got = []
    if kind == "fifo":
        os.mkfifo(out)
        reader = threading.Thread(target=read_fifo, args=(out, got))
        reader.start()
    tressa.write(out, image, format=fmt)
    if kind == "fifo":
        reader.join(timeout=60)
        assert stat.S_ISFIFO(os.lstat(out).st_mode)
        assert re.sub(rb"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d", b"", got[0]) == \
            re.sub(rb"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d", b"", (tmp_path / "ref").read_bytes())
    else:
        assert stat.S_ISCHR(os.lstat(out).st_mode)
    assert sorted(os.listdir(tmp_path)) == sorted(["ref"] + (["out"] if kind == "fifo" else []))


# (name, mode before, mode after) for a file tressa.write replaces.
REPLACED_MODES = [
    ("set-user-ID dropped", 0o4755, 0o755),
    ("set-group-ID dropped", 0o2775, 0o775),
    ("private stays private", 0o600, 0o600),
]


@pytest.mark.parametrize("name,before,after", REPLACED_MODES, ids=[r[0] for r in REPLACED_MODES])
def test_write_over_a_file_keeps_its_mode_less_set_id_bits(name, before, after, tmp_path):
    out = tmp_path / "out.png"
    out.write_bytes(b"old")
    out.chmod(before)
    tressa.write(out, layer_image(8, 8))
    assert stat.S_IMODE(out.stat().st_mode) == after
    assert tressa.read(out).shape == (8, 8, 4)


def colour_metadata():
    m = tressa.Metadata()
    m.gamma = 0.5
    m.chromaticities = (0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06)
    return m


def test_colour_metadata_round_trips(tmp_path):
    m = colour_metadata()
    layer = tmp_path / "layer.png"
    tressa.write(layer, layer_image(40, 28), metadata=m)
    image, read_back = tressa.read(layer, with_metadata=True)
    assert read_back == m and read_back.gamma == pytest.approx(0.5)
    assert image.dtype == np.uint8

    # A layer file's metadata is carried as the tool carries it; an array's when given.
    tool = tmp_path / "tool.png"
    run_tool("render", layer, "-o", tool, "--set", "Length=12", "-q")
    for name, layer_arg, given in [("from_file.png", layer, None), ("from_array.png", image, read_back)]:
        tressa.render_to_file(tmp_path / name, layer_arg, sets=["Length=12"], metadata=given)
        assert (tmp_path / name).read_bytes() == tool.read_bytes(), name
        assert tressa.read(tmp_path / name, with_metadata=True)[1] == m
    # Without it an array's output carries none.
    tressa.render_to_file(tmp_path / "plain.png", image, sets=["Length=12"])
    assert not tressa.read(tmp_path / "plain.png", with_metadata=True)[1]
    with pytest.raises(ValueError, match="metadata: expected a tressa.Metadata"):
        tressa.write(tmp_path / "x.png", image, metadata={"gamma": 0.5})


def test_farm_carries_a_still_inputs_metadata(tmp_path):
    layer = tmp_path / "layer.png"
    tressa.write(layer, layer_image(40, 28), metadata=colour_metadata())
    tool_out, out = tmp_path / "tool", tmp_path / "farm"
    tool_out.mkdir(), out.mkdir()
    run_tool("render", layer, "--frames", "1-2", "-o", tool_out / "o_%d.png", "-q")
    status, err = farm(layer, "--frames", "1-2", "-o", out / "o_%d.png", "--workers", "1")
    assert status == 0, err
    for n in ("o_1.png", "o_2.png"):
        assert (out / n).read_bytes() == (tool_out / n).read_bytes(), n


def make_files(d):
    tressa.write(d / "layer.png", layer_image(24, 16))
    tressa.write(d / "map.png", layer_image(20, 12))
    tressa.write(d / "matte.png", layer_image(24, 16, channels=3))
    (d / "preset.json").write_text('{"Length": 6}')
    read_only(d / "locked.png")


# (name, the call with {d} for the folder, the message): refused before anything is written, as the tool refuses.
REFUSED_WRITES = [
    ("render_to_file over its input", lambda d: tressa.render_to_file(d / "layer.png", d / "layer.png"),
     "the output would overwrite the input"),
    ("render_to_file over the map layer",
     lambda d: tressa.render_to_file(d / "map.png", d / "layer.png", map_layer=d / "map.png"),
     "the output would overwrite the map layer"),
    ("render_to_file over the matte",
     lambda d: tressa.render_to_file(d / "matte.png", d / "layer.png", matte="%s:luminance" % (d / "matte.png")),
     "the output would overwrite the matte"),
    ("render_to_file over the preset",
     lambda d: tressa.render_to_file(d / "preset.json", d / "layer.png", preset=d / "preset.json", format="png"),
     "which the run reads"),
    ("render_to_file over a read-only file", lambda d: tressa.render_to_file(d / "locked.png", d / "layer.png"),
     "the output exists and is read-only; give force=True to replace it"),
    ("write over a read-only file", lambda d: tressa.write(d / "locked.png", layer_image(8, 8)),
     "the output exists and is read-only; give force=True to replace it"),
    ("write into no folder", lambda d: tressa.write(d / "none" / "x.png", layer_image(8, 8)),
     "cannot write there: no such directory"),
]


@pytest.mark.parametrize("name,call,message", REFUSED_WRITES, ids=[r[0] for r in REFUSED_WRITES])
def test_python_outputs_pass_the_tools_checks(name, call, message, tmp_path):
    make_files(tmp_path)
    before = {n: (tmp_path / n).read_bytes() for n in os.listdir(tmp_path)}
    with pytest.raises(OSError) as raised:
        call(tmp_path)
    assert message in str(raised.value) and "\n" not in str(raised.value)
    assert {n: (tmp_path / n).read_bytes() for n in os.listdir(tmp_path)} == before


FORCED = [
    ("write", lambda d: tressa.write(d / "locked.png", layer_image(8, 8), force=True)),
    ("render_to_file", lambda d: tressa.render_to_file(d / "locked.png", d / "layer.png", force=True)),
]


@pytest.mark.parametrize("name,call", FORCED, ids=[r[0] for r in FORCED])
def test_force_replaces_a_read_only_file(name, call, tmp_path):
    make_files(tmp_path)
    call(tmp_path)
    assert tressa.read(tmp_path / "locked.png").ndim == 3


# (name, tool arguments, render keywords, write keywords): a render's array written as float samples
# is the tool's float file byte for byte.
FLOAT_FILES = [
    ("8-bit to half OpenEXR", [], {}, {}, "o.exr"),
    ("16-bit to half OpenEXR", ["--depth", "16"], {"depth": 16}, {}, "o.exr"),
    ("8-bit to float OpenEXR", ["--float"], {}, {"float": True}, "o.exr"),
    ("16-bit to float OpenEXR", ["--depth", "16", "--float"], {"depth": 16}, {"float": True}, "o.exr"),
    ("16-bit to float TIFF", ["--depth", "16", "--float"], {"depth": 16}, {"float": True}, "o.tif"),
    ("16-bit over to half OpenEXR", ["--depth", "16", "--over"], {"depth": 16, "over": True}, {}, "o.exr"),
]


@pytest.mark.parametrize("name,tool_args,kwargs,write_kwargs,out", FLOAT_FILES, ids=[r[0] for r in FLOAT_FILES])
def test_integer_arrays_to_float_files_are_the_tools(name, tool_args, kwargs, write_kwargs, out, tmp_path):
    layer = tmp_path / "layer.png"
    tressa.write(layer, layer_image(48, 32, sixteen=True))
    run_tool("render", layer, "--set", "Length=10", *tool_args, "-o", tmp_path / ("tool_" + out), "-q")
    tressa.write(tmp_path / out, tressa.render(layer, sets=["Length=10"], **kwargs), **write_kwargs)
    assert same_file(tmp_path / out, tmp_path / ("tool_" + out))


def test_an_exr_read_rendered_and_written_is_the_tools(tmp_path):
    # The documented path: read an OpenEXR layer, render it, write OpenEXR.
    layer = tmp_path / "layer.exr"
    tressa.write(layer, layer_image(48, 32, sixteen=True).astype(np.float32) / 65535)
    run_tool("render", layer, "--set", "Length=10", "-o", tmp_path / "tool.exr", "-q")
    tressa.write(tmp_path / "mine.exr", tressa.render(tressa.read(layer), sets=["Length=10"]))
    assert same_file(tmp_path / "mine.exr", tmp_path / "tool.exr")


# Arrays in either byte order read alike, for every type the module takes.
BYTE_ORDERS = [">u2", "<u2", ">f4", "<f4", ">f2", "<f2", "|u1"]


@pytest.mark.parametrize("dtype", BYTE_ORDERS)
def test_arrays_of_either_byte_order_are_the_same_layer(dtype, tmp_path):
    native = layer_image(32, 20, sixteen=dtype[1] != "u" or dtype[2] == "2")
    kind = np.dtype(dtype)
    if kind.kind == "f":
        native = native.astype(np.float32) / 65535
    native = native.astype(kind.newbyteorder("="))
    given = native.astype(kind)
    assert (tressa.render(given, downsample="1/2") == tressa.render(native, downsample="1/2")).all()
    tressa.write(tmp_path / "given.tif", given)
    tressa.write(tmp_path / "native.tif", native)
    assert same_file(tmp_path / "given.tif", tmp_path / "native.tif")


# (keywords of render, the message): one line naming the argument, as the tool's options.
BAD_ARGUMENTS = [
    ({"frame": 10 ** 30}, "frame 1000000000000000000000000000000: expected a whole number 0 to 9999999"),
    ({"frame": -1}, "frame -1: expected a whole number 0 to 9999999"),
    ({"frame": 1.5}, "frame 1.5: expected a whole number 0 to 9999999"),
    ({"threads": -5}, "threads -5: expected a whole number 0 to 4096"),
    ({"threads": 10 ** 30}, "threads 1000000000000000000000000000000: expected a whole number 0 to 4096"),
    ({"depth": 12}, "depth 12: expected 8 or 16"),
    ({"depth": 10 ** 30}, "depth 1000000000000000000000000000000: expected 8 or 16"),
    ({"settings": {"Length": float("nan")}}, 'settings: Length: "nan" is not a number'),
    ({"settings": {"Length": {"keys": [[1, 20], [9, float("inf")]]}}}, 'settings: Length: "inf" is not a number'),
]


@pytest.mark.parametrize("kwargs,message", BAD_ARGUMENTS, ids=[m.split(":")[0] + " " + repr(k)[:40]
                                                              for k, m in BAD_ARGUMENTS])
def test_bad_arguments_are_named_in_one_line(kwargs, message):
    with pytest.raises(ValueError) as raised:
        tressa.render(downsample="1/8", **kwargs)
    assert str(raised.value) == message


ACES = (0.32168, 0.33767, 0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077)
NAN = float("nan")

# Metadata takes the values the tool carries and refuses the rest, by the field, as it is made or set.
BAD_METADATA = [
    ("gamma_huge", "gamma", 1e300, r"^Metadata\.gamma: 1e\+300 is outside 1e-05 to 21474\.83647$"),
    ("gamma_zero", "gamma", 0.0, r"^Metadata\.gamma: 0 is outside"),
    ("gamma_nan", "gamma", NAN, r"^Metadata\.gamma: nan is outside"),
    ("srgb_intent_1000", "srgb_intent", 1000, r"^Metadata\.srgb_intent: 1000 is not 0 to 3$"),
    ("srgb_intent_negative", "srgb_intent", -1, r"^Metadata\.srgb_intent: -1 is not 0 to 3$"),
    ("chromaticities_nan", "chromaticities", (NAN,) + ACES[1:], r"^Metadata\.chromaticities: nan is not a finite"),
    ("chromaticities_infinite", "chromaticities", ACES[:7] + (float("inf"),),
     r"^Metadata\.chromaticities: inf is not a finite"),
    ("icc_8_mib", "icc", bytes(8 << 20), r"^Metadata\.icc: 8388608 bytes, larger than 4 MiB$"),
]


@pytest.mark.parametrize("field,value,message", [c[1:] for c in BAD_METADATA], ids=[c[0] for c in BAD_METADATA])
def test_metadata_refuses_what_the_tool_would_not_carry(field, value, message, tmp_path):
    with pytest.raises(ValueError, match=message):
        tressa.Metadata(**{field: value})
    m = tressa.Metadata()
    with pytest.raises(ValueError, match=message):
        setattr(m, field, value)
    assert not m, "a refused value is not kept"


def test_metadata_takes_the_limits_and_primaries_outside_0_to_1(tmp_path):
    m = tressa.Metadata(icc=bytes(4 << 20), srgb_intent=3, gamma=21474.83647, chromaticities=ACES)
    assert m.chromaticities[7] == -0.077 and m.gamma == 21474.83647 and len(m.icc) == 4 << 20
    # OpenEXR holds ACES primaries; PNG's unsigned numbers cannot, so they are left out.
    layer = layer_image(8, 8)
    tressa.write(tmp_path / "a.exr", layer, metadata=m)
    assert tressa.read(tmp_path / "a.exr", with_metadata=True)[1].chromaticities == pytest.approx(ACES)
    tressa.write(tmp_path / "a.png", layer, metadata=m)
    back = tressa.read(tmp_path / "a.png", with_metadata=True)[1]
    assert back.chromaticities is None and back.gamma == pytest.approx(21474.83647) and len(back.icc) == 4 << 20
    assert not back.dropped


def test_a_build_trees_module_takes_its_own_codec(tmp_path):
    """An older package's codec installed beside the interpreter (bin/../lib/tressa) is not this
    build's: the build tree's module reads and writes through its own tree's codec."""
    decoy, name = os.environ.get("TRESSA_DECOY_CODEC"), os.environ.get("TRESSA_CODEC_NAME")
    if not decoy or not name:
        pytest.skip("run by ctest, which names the decoy codec")
    (tmp_path / "bin").mkdir()
    (tmp_path / "lib" / "tressa").mkdir(parents=True)
    python = tmp_path / "bin" / "python3"
    python.write_bytes(open(os.path.realpath(sys.executable), "rb").read())
    python.chmod(0o755)
    (tmp_path / "lib" / "tressa" / name).write_bytes(open(decoy, "rb").read())
    script = ("import numpy as np, tressa\n"
              "tressa.write(%r, np.zeros((4, 4, 4), np.float32))\n"
              "print(tressa.read(%r).dtype)\n") % (str(tmp_path / "a.exr"), str(tmp_path / "a.exr"))
    env = dict(os.environ, PYTHONHOME=sys.base_prefix)
    run = subprocess.run([str(python), "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert "decoy" not in run.stderr, run.stderr
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "float32"
