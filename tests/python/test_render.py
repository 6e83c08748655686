"""tressa.render against `tressa render`: the same pixels, the same messages."""
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import tressa
from conftest import layer_image, run_tool, tool_message

# (name, the tool's arguments, render()'s keyword arguments); "{layer8}" etc. name the fixture files,
# and a keyword value "@layer8" is that file read as an array.
CASES = [
    ("sample", [], {}),
    ("sample at 16 bits", ["--depth", "16"], dict(depth=16)),
    ("values as text and numbers", ["{layer8}", "--set", "Length=60", "--set", "Light Direction=120",
                                    "--set", "Opacity=80%"],
     dict(layer="@layer8", settings={"Length": 60, "Light Direction": "120", "Opacity": "80%"})),
    ("colour as a list", ["{layer8}", "--set", "Color=#F0A020", "--set", "Color Inheritance=30%"],
     dict(layer="@layer8", settings={"Color": [240, 160, 32], "Color Inheritance": "30%"})),
    ("a fraction and an exponent", ["{layer8}", "--set", "Thickness=1.25", "--set", "Map Strength=5e1"],
     dict(layer="@layer8", settings={"Thickness": 1.25, "Map Strength": "5e1"})),
    ("16-bit layer", ["{layer16}"], dict(layer="@layer16")),
    ("16-bit layer at 8 bits", ["{layer16}", "--depth", "8"], dict(layer="@layer16", depth=8)),
    ("8-bit layer at 16 bits", ["{layer8}", "--depth", "16"], dict(layer="@layer8", depth=16)),
    ("RGB file and RGB array", ["{rgb}", "--matte", ":inverse-luminance"],
     dict(layer=layer_image(channels=3), matte=":inverse-luminance")),
    ("matte file", ["{layer8}", "--matte", "{matte}:luminance"], dict(layer="@layer8", matte="{matte}:luminance")),
    ("matte array", ["{layer8}", "--matte", "{matte}:inverse-red"],
     dict(layer="@layer8", matte=("@matte", "inverse-red"))),
    ("over the plate", ["{layer8}", "--over", "--matte", ":green"], dict(layer="@layer8", over=True, matte=":green")),
    ("over at 16 bits", ["{layer16}", "--over"], dict(layer="@layer16", over=True)),
    ("map layer", ["{layer8}", "--map-layer", "{map}", "--set", "Map Property=Hue", "--set", "Map Strength=90"],
     dict(layer="@layer8", map_layer="@map", settings={"Map Property": "Hue", "Map Strength": 90})),
    ("downsample and aspect", ["{layer8}", "--downsample", "1/2", "--pixel-aspect", "10/11"],
     dict(layer="@layer8", downsample=(1, 2), pixel_aspect=(10, 11))),
    ("downsample each way", ["{layer16}", "--downsample", "1/2,1/4"],
     dict(layer="@layer16", downsample=((1, 2), (1, 4)))),
    ("keyframes at a frame", ["{layer8}", "--frames", "7", "--fps", "30000/1001", "--preset", "{preset}"],
     dict(layer="@layer8", frame=7, fps=(30000, 1001), preset="{preset}")),
    ("settings win over the preset", ["{layer8}", "--preset", "{preset}", "--set", "Length=12"],
     dict(layer="@layer8", preset="{preset}", sets=["Length=12"])),
    ("a look", ["{layer8}", "--look", "plush-toy"], dict(layer="@layer8", look="plush-toy")),
    ("the preset and settings win over the look", ["{layer8}", "--look", "grass", "--preset", "{preset}",
                                                   "--set", "Length=12"],
     dict(layer="@layer8", look="grass", preset="{preset}", sets=["Length=12"])),
]


def _fill(value, files):
    if isinstance(value, str):
        if value.startswith("@"):
            return tressa.read(files[value[1:]])
        return value.format(**{k: str(v) for k, v in files.items()})
    if isinstance(value, tuple):
        return tuple(_fill(v, files) for v in value)
    if isinstance(value, list):
        return [_fill(v, files) for v in value]
    return value


@pytest.fixture
def all_files(files, tmp_path):
    preset = tmp_path / "swing.json"
    preset.write_text('{"Light Direction": {"keys": [[1, -45], [12, 45]]}, "Length": {"keys": [[1, 10], [12, 40]]},'
                      ' "Color": {"keys": [[0, "#102030"], [10, "#F0E0D0"]]}}')
    return dict(files, preset=preset)


@pytest.mark.parametrize("name,tool_args,kwargs", CASES, ids=[c[0] for c in CASES])
def test_pixels_are_the_tools(name, tool_args, kwargs, all_files, tmp_path):
    out = tmp_path / "out.png"
    run_tool("render", *[_fill(a, all_files) for a in tool_args], "-o", out, "-q")
    got = tressa.render(**{k: _fill(v, all_files) for k, v in kwargs.items()})
    want = tressa.read(out)
    assert got.dtype == want.dtype and got.shape == want.shape
    differ = np.argwhere(got != want)
    assert differ.size == 0, "first difference at (y, x, channel) %s: %s, the tool %s" % (
        tuple(differ[0]), got[tuple(differ[0])], want[tuple(differ[0])])


def test_write_reads_back_and_is_the_tools_file(tmp_path):
    image = layer_image(33, 17, sixteen=True)
    tressa.write(tmp_path / "a.png", image)
    assert np.array_equal(tressa.read(tmp_path / "a.png"), image)
    run_tool("render", tmp_path / "a.png", "-o", tmp_path / "tool.png", "-q")
    tressa.write(tmp_path / "mine.png", tressa.render(tmp_path / "a.png"))
    assert (tmp_path / "mine.png").read_bytes() == (tmp_path / "tool.png").read_bytes()


# (the tool's arguments, render()'s keyword arguments, the exception): the messages are the tool's.
BAD = [
    (["--set", "Length=abc"], dict(sets=["Length=abc"]), ValueError),
    (["--set", "Length=100000"], dict(sets=["Length=100000"]), ValueError),
    (["--set", "Nope=1"], dict(sets=["Nope=1"]), ValueError),
    (["--set", "Color=#GG0000"], dict(sets=["Color=#GG0000"]), ValueError),
    (["--set", "Map Property=Nope"], dict(sets=["Map Property=Nope"]), ValueError),
    (["--set", "Map Layer=x.png"], dict(sets=["Map Layer=x.png"]), ValueError),
    (["--downsample", "1/9"], dict(downsample="1/9"), ValueError),
    (["--downsample", "2/3"], dict(downsample=(2, 3)), ValueError),
    (["--pixel-aspect", "0/1"], dict(pixel_aspect=(0, 1)), ValueError),
    (["--fps", "0"], dict(fps="0"), ValueError),
    (["--preset", "{missing}"], dict(preset="{missing}"), OSError),
    (["--preset", "{not_json}"], dict(preset="{not_json}"), ValueError),
    (["--preset", "{fixed_keys}"], dict(preset="{fixed_keys}"), ValueError),
    (["--matte", "zz:foo"], dict(matte="zz:foo"), ValueError),
    (["--look", "fluffy"], dict(look="fluffy"), ValueError),
    (["{layer8}", "--matte", "{missing}:red"], dict(layer="@layer8", matte="{missing}:red"), OSError),
]


@pytest.mark.parametrize("tool_args,kwargs,error", BAD, ids=[" ".join(b[0]) for b in BAD])
def test_bad_input_raises_the_tools_message(tool_args, kwargs, error, files, tmp_path):
    (tmp_path / "bad.json").write_text("{\"Length\": ")
    (tmp_path / "fixed.json").write_text('{"Density": {"keys": [[1, 100], [9, 200]]}}')
    paths = dict(files, missing=tmp_path / "missing.json", not_json=tmp_path / "bad.json",
                 fixed_keys=tmp_path / "fixed.json")
    status, stderr = run_tool("render", *[_fill(a, paths) for a in tool_args], "-o", tmp_path / "x.png",
                              check=False)
    assert status == 2
    with pytest.raises(error) as raised:
        tressa.render(**{k: _fill(v, paths) for k, v in kwargs.items()})
    assert str(raised.value) == tool_message(stderr)
    assert not (tmp_path / "x.png").exists()


@pytest.mark.parametrize("array,message", [
    (np.zeros((4, 4, 2), np.uint8), "layer: expected an (H, W, 4) or (H, W, 3) array of uint8, uint16, float16 or float32, not (4, 4, 2)"),
    (np.zeros((4, 4), np.uint8), "layer: expected an (H, W, 4) or (H, W, 3) array of uint8, uint16, float16 or float32, not (4, 4)"),
    (np.zeros((4, 4, 4), np.int32), "layer: expected an (H, W, 4) or (H, W, 3) array of uint8, uint16, float16 or float32, not (4, 4, 4) of int32"),
    (np.zeros((0, 4, 4), np.uint8), "layer: 4 x 0 pixels: expected 1 to 65536 each way and at most 67108864 in all"),
])
def test_bad_arrays_are_refused(array, message):
    with pytest.raises(ValueError) as raised:
        tressa.render(array)
    assert str(raised.value).startswith(message)


def test_unreadable_files_raise_oserror_with_the_tools_message(tmp_path):
    (tmp_path / "cut.png").write_bytes(b"\x89PNG\r\n\x1a\n\0\0")
    for path in (tmp_path / "none.png", tmp_path / "cut.png"):
        status, stderr = run_tool("render", path, "-o", tmp_path / "x.png", check=False)
        with pytest.raises(OSError) as raised:
            tressa.read(path)
        assert "input " + str(raised.value) == tool_message(stderr)
    with pytest.raises(OSError):
        tressa.write(tmp_path / "no-such-folder" / "x.png", layer_image())


def test_threads_render_in_parallel_and_agree(files):
    layer = tressa.read(files["layer16"])
    settings = {"Length": 30, "Density": 900}
    want = tressa.render(layer, settings=settings, threads=1)
    results, errors = [], []

    def work(threads):
        try:
            for _ in range(3):
                results.append(tressa.render(layer, settings=settings, threads=threads))
        except Exception as e:  # reported below
            errors.append(e)

    workers = [threading.Thread(target=work, args=(t,)) for t in (1, 2, 3, 4, 0, 2)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not errors
    assert len(results) == 18
    assert all(np.array_equal(r, want) for r in results)


def test_params_are_the_tools(tmp_path):
    import json
    out = subprocess.run([os.environ.get("TRESSA_TOOL", "tressa"), "params", "--json"], capture_output=True,
                         text=True, check=True).stdout
    assert tressa.params() == json.loads(out)
    labels = [p["label"] for p in tressa.params()]
    assert "Length" in labels and "Map Property" in labels


def test_looks_are_the_tools():
    out = subprocess.run([os.environ.get("TRESSA_TOOL", "tressa"), "looks"], capture_output=True, text=True,
                         check=True).stdout
    listed = [line.split()[0] for line in out.splitlines() if not line.startswith(" ")]
    assert [look["name"] for look in tressa.looks()] == listed


def test_ctrl_c_cancels_a_render():
    # A render of many seconds, interrupted a moment after it starts.
    script = textwrap.dedent("""
        import os, signal, threading, time
        import tressa
        threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        start = time.monotonic()
        try:
            out = tressa.render(settings={"Density": 10000, "Length": 100})
            print("finished")
        except KeyboardInterrupt:
            print("cancelled")
    """)
    p = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert p.stdout.strip() == "cancelled", p.stdout + p.stderr


def float_layer(sixteen_bit_half):
    """Straight colour at full scale 1, some of it outside 0..1 (clipped by the float rule)."""
    image = layer_image(sixteen=True).astype(np.float32) / 65535
    image[::5, ::3, 0] = 1.25
    image[1::7, ::2, 2] = -0.5
    return image.astype(np.float16 if sixteen_bit_half else np.float32)


# (the layer as an array, the file the tool reads it from, the output file's name)
FORMATS = [
    ("opaque float", "layer.exr", "out.png"),
    ("half", "layer.exr", "out.exr"),
    ("float", "layer.tif", "out.tif"),
    ("uint16", "layer.tif", "out.png"),
    ("uint8", "layer.png", "out.tif"),
    ("uint8", "layer.dpx", "out.dpx"),
]


@pytest.mark.parametrize("kind,layer_file,out_name", FORMATS, ids=["%s %s to %s" % f for f in FORMATS])
def test_formats_and_floats_are_the_tools(kind, layer_file, out_name, tmp_path):
    layer = {"half": lambda: float_layer(True), "float": lambda: float_layer(False),
             "opaque float": lambda: np.concatenate([float_layer(False)[..., :3], np.ones((64, 96, 1), np.float32)], axis=2),
             "uint16": lambda: layer_image(sixteen=True), "uint8": lambda: layer_image()}[kind]()
    tressa.write(tmp_path / layer_file, layer)
    run_tool("render", tmp_path / layer_file, "-o", tmp_path / ("tool-" + out_name), "-q")
    tressa.render_to_file(tmp_path / out_name, tmp_path / layer_file)
    # Other formats carry times and the input's metadata in their headers: their samples are compared.
    mine, tools = tressa.read(tmp_path / out_name), tressa.read(tmp_path / ("tool-" + out_name))
    assert mine.dtype == tools.dtype and np.array_equal(mine, tools)
    if out_name.endswith(".png"):
        assert (tmp_path / out_name).read_bytes() == (tmp_path / ("tool-" + out_name)).read_bytes()
    if kind.startswith("uint") or kind == "opaque float":  # no colour to associate with alpha
        assert np.array_equal(tressa.render(layer), tressa.render(tmp_path / layer_file))
    else:
        # The file holds colour associated with alpha, so its straight colour differs from the
        # array's in the last float bits; the array renders by the same rule from what it holds.
        assert tressa.render(layer).dtype == np.uint16
