"""Tressa from Python: renders hair on numpy arrays with the pixels of `tressa render`.

    import tressa
    out = tressa.render(tressa.read("logo.png"), settings={"Length": 60, "Opacity": "80%"})
    tressa.write("furry.png", out)

Every frame renders through the effect module in our own host, as the tool does; values, presets,
mattes and options are read by the tool's own code and refused with its one-line messages
(ValueError for bad values, OSError for files, RuntimeError for a failed render).
"""

import json
import math
import numbers
import operator
import os
import threading

import numpy as np

from . import _core

__all__ = ["render", "render_to_file", "render_args", "params", "looks", "read", "write", "Renderer", "Metadata",
           "module_path"]

Renderer = _core.Renderer
Metadata = _core.Metadata
_default = None
_default_lock = threading.Lock()


def module_path():
    """The effect module renders go through: $TRESSA_MODULE, else the one installed with the
    package, else the one the same build made."""
    given = os.environ.get("TRESSA_MODULE")
    if given:
        return given
    return _core.find_module()


def _renderer():
    global _default
    with _default_lock:
        if _default is None:
            _default = Renderer(module_path())
        return _default


def read(path, with_metadata=False):
    """An image file (PNG, TIFF, OpenEXR, JPEG, DPX, TGA, BMP) as an (H, W, 4) RGBA array: uint8 or
    uint16 as stored, float32 for half and float files (straight colour, full scale 1).
    with_metadata: returns (array, metadata), the file's colour metadata (a tressa.Metadata: ICC
    profile, sRGB intent, gamma, chromaticities) for write() and render_to_file() to carry."""
    return _core.read(os.fspath(path), bool(with_metadata))


def _write_options(format, float, compression, metadata, force):
    o = _core.WriteOptions()
    o.force = bool(force)
    o.format = format or ""
    o.float_output = bool(float)
    o.compression = "" if compression is None else str(compression)
    if metadata is not None:
        if not isinstance(metadata, Metadata):
            raise ValueError("metadata: expected a tressa.Metadata (from read(..., with_metadata=True)), not %s"
                             % type(metadata).__name__)
        o.metadata = metadata
    return o


def write(path, array, *, format=None, float=False, compression=None, metadata=None, force=False):
    """Writes an (H, W, 4) or (H, W, 3) array of uint8, uint16, float16 or float32 atomically: the
    file appears whole or not at all. As the tool's options: format ("png", "tiff", "exr", "dpx",
    "jpeg"; None: from the name), float (32-bit float samples, OpenEXR or TIFF), compression (PNG:
    "fast", "default", "small" or a level 0 to 9). metadata: colour metadata to carry, as read()
    gives it with with_metadata=True (what the format holds of it, as the tool carries it).
    Integer arrays written as float samples take the tool's float rule, so that a render's array
    gives the tool's OpenEXR file. The tool's output checks apply: a read-only file is replaced
    only with force=True (as --force)."""
    _core.write(os.fspath(path), np.ascontiguousarray(array),
                _write_options(format, float, compression, metadata, force))


def params():
    """The parameters as the module declares them (what `tressa params --json` prints): label,
    kind, default, valid and slider ranges, choices."""
    return json.loads(_renderer().params_json())


def looks():
    """The named looks (what `tressa looks` lists), each a dict: name (what look= takes), title,
    description and settings (a dict by label in the preset's form)."""
    return [dict(look, settings=json.loads(look["settings"])) for look in _core.looks()]


def _ratio(value, name):
    if isinstance(value, str):
        return value
    try:
        n, d = value
    except (TypeError, ValueError):
        raise ValueError("%s %r: expected (N, D) or the text N/D" % (name, value)) from None
    if isinstance(n, (tuple, list)):  # one ratio each way
        return "%s,%s" % (_ratio(n, name), _ratio(d, name))
    return "%s/%s" % (n, d)


def _whole(value, name, least, most):
    """A whole number least..most, refused in one line naming the argument (as the tool's options)."""
    try:
        if isinstance(value, bool):
            raise TypeError
        n = operator.index(value)
    except TypeError:
        raise ValueError("%s %r: expected a whole number %d to %d" % (name, value, least, most)) from None
    if not least <= n <= most:
        raise ValueError("%s %d: expected a whole number %d to %d" % (name, n, least, most))
    return n


def _check_finite(value, where):
    """Numbers JSON can carry: NaN and infinities are refused naming the setting."""
    if isinstance(value, dict):
        for k, v in value.items():
            _check_finite(v, where if where != "settings" else "settings: %s" % k)
    elif isinstance(value, (list, tuple)):
        for v in value:
            _check_finite(v, where)
    elif isinstance(value, numbers.Real) and not math.isfinite(value):
        raise ValueError('%s: "%r" is not a number' % (where, value))


def _array(value, role):
    if value is None:
        return None
    if isinstance(value, (str, os.PathLike)):
        return read(value)
    array = np.asarray(value)
    return np.ascontiguousarray(array)


def render_args(layer=None, *, map_layer=None, matte=None, over=False, depth=None, downsample=(1, 1),
                pixel_aspect=(1, 1), frame=0, fps=(25, 1), look=None, preset=None, settings=None, sets=(),
                threads=0):
    """render()'s arguments as the module takes them (arrays read, ratios as the tool's text)."""
    args = _core.RenderArgs()
    if isinstance(layer, (str, os.PathLike)):
        args.layer_path = os.fspath(layer)  # read as the tool reads its input, without the GIL
    else:
        args.layer = _array(layer, "layer")
    if isinstance(map_layer, (str, os.PathLike)):
        args.map_layer_path = os.fspath(map_layer)
    else:
        args.map_layer = _array(map_layer, "map layer")
    if isinstance(matte, str):
        args.matte = matte
    elif isinstance(matte, tuple) and len(matte) == 2 and isinstance(matte[1], str):
        args.matte_image = _array(matte[0], "matte")
        args.matte_channel = matte[1]
    elif matte is not None:
        args.matte_image = _array(matte, "matte")
    args.over = bool(over)
    if depth is not None and (isinstance(depth, bool) or not isinstance(depth, numbers.Integral) or depth not in (8, 16)):
        raise ValueError("depth %r: expected 8 or 16" % (depth,))
    args.depth = 0 if depth is None else int(depth)
    args.downsample = _ratio(downsample, "downsample")
    args.pixel_aspect = _ratio(pixel_aspect, "pixel_aspect")
    args.fps = _ratio(fps, "fps")
    args.frame = _whole(frame, "frame", 0, _core.MAX_FRAME)
    if look is not None:
        args.look = str(look)
    if preset is not None:
        args.preset = os.fspath(preset)
    if settings:
        if not isinstance(settings, dict):
            raise ValueError("settings: expected a dict of label: value, not %s" % type(settings).__name__)
        _check_finite(settings, "settings")
        args.settings = json.dumps(settings)
    args.sets = list(sets)
    args.threads = _whole(threads, "threads", 0, 4096)
    return args


def render(layer=None, *, map_layer=None, matte=None, over=False, depth=None, downsample=(1, 1),
           pixel_aspect=(1, 1), frame=0, fps=(25, 1), look=None, preset=None, settings=None, sets=(), threads=0,
           renderer=None):
    """Renders one frame and returns it as the array the tool's output file holds.

    layer: an (H, W, 4) RGBA or (H, W, 3) RGB array of uint8 or uint16, or float16 / float32 with
      straight colour at full scale 1 (the tool's float rule: clipped to 0..1), or an image path;
      None for the built-in sample.
    map_layer: the hairfall map layer, the same forms; None for the layer itself.
    matte: the tool's --matte text ("SOURCE:CHANNEL", ":inverse-luminance"), or an image (array or
      path) whose luminance becomes the layer's alpha, or (image, "CHANNEL").
    over: the hair composited over the layer, as --over.
    depth: 8 or 16; None: 16 for a layer of more than 8 bits (uint16, float), else 8.
    downsample: (N, D) both ways, ((N, D), (N, D)), or the text of --downsample.
    pixel_aspect, fps: (N, D) or the tool's text.
    frame: the frame number (its time and any keyframes).
    look: a named look, as --look (looks() lists them); the preset, settings and sets win over it.
    preset: a preset file, as --preset; settings: a dict by label in the preset's form, winning
      over the preset: {"Length": 60, "Light Direction": "120", "Opacity": "80%",
      "Color": [240, 160, 32], "Length": {"keys": [[1, 20], [48, 60]]}}.
    sets: "LABEL=VALUE" texts as --set takes them, winning over both.
    threads: threads this frame may use; 0 for all cores.
    """
    args = render_args(layer, map_layer=map_layer, matte=matte, over=over, depth=depth, downsample=downsample,
                       pixel_aspect=pixel_aspect, frame=frame, fps=fps, look=look, preset=preset, settings=settings,
                       sets=sets, threads=threads)
    return (renderer or _renderer()).render(args)


def render_to_file(path, layer=None, *, format=None, float=False, compression=None, metadata=None, force=False,
                   renderer=None, **options):
    """render(), written to `path` as `tressa render -o PATH` writes it (atomically), without the
    array; returns the seconds the writing took. format, float, compression: as write() and the
    tool's options. The output carries `metadata` when given, else the colour metadata of the layer
    when it is a file (as the tool does), else none. The tool's output checks come first: not the
    layer, map layer, matte or preset file, and a read-only file only with force=True (--force)."""
    write_options = _write_options(format, float, compression, metadata, force)
    return (renderer or _renderer()).render_to_file(render_args(layer, **options), os.fspath(path), write_options,
                                                    metadata is not None)
