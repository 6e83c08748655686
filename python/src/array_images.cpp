/*
 * Moves pixels between NumPy arrays, whose samples run red, green, blue, alpha, and the ARGB
 * images that the file reader, writer and renderer use. ImageFromArray validates an array and
 * copies it in; ArrayFromImage and ArrayFromRender hand pixels back through CopyOut. WriteArray
 * chains the inward copy, the option and output checks and then the write, so a refused call fails
 * before the file is touched. The pixel copies run with the GIL released, so whatever needs Python
 * objects is done before that. Failures of the output checks and the image writer reach the caller
 * as FileError.
 */
#include "array_images.h"

#include <cstring>

#include "depth_conversion.h"
#include "frame_output.h"
#include "output_checks.h"
#include "image_reader.h"
#include "image_writer.h"
#include "python_errors.h"
#include "rgba_order.h"
#include "tool_error.h"

namespace tressa::python {
namespace {

// Channels of an (H, W, C) array of T, any strides, into a file's image; the GIL is not needed.
template <typename T, typename Pixel>
void CopyIn(const char* base, const py::ssize_t* strides, py::ssize_t w, py::ssize_t h, py::ssize_t channels,
            T opaque, std::vector<Pixel>& out) {
    out.resize(static_cast<size_t>(w * h));
    for (py::ssize_t y = 0; y < h; ++y) {
        for (py::ssize_t x = 0; x < w; ++x) {
            // Strides count bytes, not samples, and are negative for a reversed view such as
            // a[::-1], so the offset stays signed.
            const char* p = base + y * strides[0] + x * strides[1];
            const auto at = [&](py::ssize_t c) {
                T v;
                // An array's samples need not be aligned for T, so they are copied out rather than
                // read through a T pointer.
                std::memcpy(&v, p + c * strides[2], sizeof v);
                return v;
            };
            const T rgba[4] = {at(0), at(1), at(2), channels == 4 ? at(3) : opaque};
            out[static_cast<size_t>(y * w + x)] = PixelFromRgba<Pixel>(rgba);
        }
    }
}

// A file's pixels (straight ARGB) into a new contiguous (H, W, 4) RGBA array.
template <typename T, typename Pixel>
py::array CopyOut(const Pixel* pixels, int32_t width, int32_t height, size_t rowPixels) {
    // Making the array and asking for its data pointer need the GIL, so both precede the release.
    py::array_t<T> out({py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{4}});
    T* o = out.mutable_data();
    py::gil_scoped_release released;
    for (int32_t y = 0; y < height; ++y) {
        // The source advances by rowPixels, which may exceed width where rows are padded; the
        // destination has no gaps.
        RowToRgba(pixels + static_cast<size_t>(y) * rowPixels, o, static_cast<size_t>(width));
        o += static_cast<size_t>(width) * 4;
    }
    return out;
}

}  // namespace

imageio::FileImage ImageFromArray(const py::array& array, const std::string& role) {
    // Samples in the other byte order are turned to this machine's first, whatever their type.
    const py::array given = array.dtype().attr("isnative").cast<bool>()
                                ? array
                                : py::array(array.attr("astype")(array.dtype().attr("newbyteorder")("=")));
    // These tests match only native byte order: without the conversion above, a byte-swapped
    // uint16 array would be refused.
    const bool eight = py::isinstance<py::array_t<uint8_t>>(given);
    const bool sixteen = py::isinstance<py::array_t<uint16_t>>(given);
    const py::dtype type = given.dtype();
    const bool floating = type.kind() == 'f' && (type.itemsize() == 2 || type.itemsize() == 4);
    // The dimension count is tested first because shape(2) exists only for a three-dimensional
    // array. float64, bool and signed integers end here too.
    if (given.ndim() != 3 || (given.shape(2) != 3 && given.shape(2) != 4) || (!eight && !sixteen && !floating)) {
        throw py::value_error(role + ": expected an (H, W, 4) or (H, W, 3) array of uint8, uint16, float16 or float32, not " +
                              std::string(py::str(given.attr("shape"))) + " of " + std::string(py::str(given.attr("dtype"))));
    }
    const py::ssize_t h = given.shape(0), w = given.shape(1);
    const int64_t maxPixels = floating ? imageio::kMaxFloatPixels : imageio::kMaxPixels;
    // Both sides are bounded before w * h is evaluated, so the product is formed only from sides
    // within kMaxSide. Empty arrays are refused.
    if (w < 1 || h < 1 || w > imageio::kMaxSide || h > imageio::kMaxSide || w * h > maxPixels) {
        throw py::value_error(role + ": " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels: expected 1 to " + std::to_string(imageio::kMaxSide) +
                              " each way and at most " + std::to_string(maxPixels) + " in all");
    }
    imageio::FileImage image;
    image.width = static_cast<int32_t>(w);
    image.height = static_cast<int32_t>(h);
    // bitDepth says which pixel vector is filled, fileBits what the caller supplied: float16 gives
    // 32 and 16, uint8 gives 8 and 8. WriteArray later uses fileBits to pick half or full float.
    image.bitDepth = floating ? 32 : eight ? 8 : 16;
    image.fileBits = floating ? 8 * static_cast<int32_t>(type.itemsize()) : image.bitDepth;
    // Half samples are widened exactly; the copy below then reads float32.
    const py::array source = floating && type.itemsize() == 2 ? py::array(given.attr("astype")("float32")) : given;
    const char* base = static_cast<const char*>(source.data());
    const py::ssize_t* strides = source.strides();
    const py::ssize_t channels = source.shape(2);
    py::gil_scoped_release released;  // the caller holds `given`, and `source` lives to the end
    if (floating) CopyIn<float>(base, strides, w, h, channels, 1.0f, image.pixelsFloat);
    else if (eight) CopyIn<uint8_t>(base, strides, w, h, channels, uint8_t{255}, image.pixels8);
    else CopyIn<uint16_t>(base, strides, w, h, channels, uint16_t{65535}, image.pixels16);
    return image;
}

// The result has four channels and takes its type from bitDepth, so half samples come back as
// float32. Only float pixels pass through StraightColor, into a separate buffer that leaves the
// image unchanged.
py::array ArrayFromImage(const imageio::FileImage& image) {
    if (image.bitDepth == 32) {
        std::vector<imageio::FloatPixel> straight;
        straight.reserve(image.pixelsFloat.size());
        for (const imageio::FloatPixel& p : image.pixelsFloat) {
            const StraightSamples c = StraightColor(p, image.associatedAlpha);
            straight.push_back({p.alpha, static_cast<float>(c.red), static_cast<float>(c.green),
                                static_cast<float>(c.blue)});
        }
        return CopyOut<float>(straight.data(), image.width, image.height, static_cast<size_t>(image.width));
    }
    if (image.bitDepth == 16) {
        return CopyOut<uint16_t>(image.pixels16.data(), image.width, image.height, static_cast<size_t>(image.width));
    }
    return CopyOut<uint8_t>(image.pixels8.data(), image.width, image.height, static_cast<size_t>(image.width));
}

// A 16-bit frame is converted in place, so afterwards it no longer holds the render's samples, and
// a second call would convert it again.
py::array ArrayFromRender(OwnedImage& frame) {
    // Row length in pixels, padding included: an 8-bit frame 100 wide with 416-byte rows gives 416
    // / 4 = 104.
    const size_t rowPixels = static_cast<size_t>(frame.RowBytes() / frame.PixelBytes());
    if (frame.SixteenBit()) {
        {
            // The inner scope takes the GIL back before CopyOut creates its array.
            py::gil_scoped_release released;
            ToFile16InPlace(frame);
        }
        return CopyOut<uint16_t>(frame.Row<imageio::FilePixel16>(0), frame.Width(), frame.Height(), rowPixels);
    }
    return CopyOut<uint8_t>(frame.Row<Pixel8>(0), frame.Width(), frame.Height(), rowPixels);
}

// An empty compression leaves *png untouched; otherwise it is parsed before the format is checked.
imageio::OutputFormat CheckWriteOptions(const std::string& path, const WriteOptions& options, bool over,
                                        imageio::PngWriteOptions* png) {
    if (!options.compression.empty() && !imageio::ParseCompression(options.compression, png)) {
        throw BadInput("--compression \"" + options.compression + "\": expected " + imageio::kCompressionChoices);
    }
    return CheckOutputFormat(path, options.format, options.floatOutput, over);
}

// Treats the single file as a one-frame job. An empty layer, map or matte means there is no such
// input.
void CheckFileOutput(const std::string& path, const std::string& layer, const std::string& map,
                     const std::string& matte, const std::string& preset, bool force) {
    FrameJob job;
    job.output = path;
    const auto still = [](const std::string& p) { return p.empty() ? FramePattern{} : FramePattern::Literal(p); };
    OutputRules rules;
    rules.alsoRead = {preset};
    rules.force = force;
    try {
        CheckOutputs({job}, FramePattern::Literal(path), still(layer), still(map), still(matte), rules);
    } catch (const ToolError& e) {
        std::string message = e.what();
        const size_t at = message.find("give --force");
        // 12 is the length of "give --force". The search depends on that exact wording in
        // CheckOutputs; any other message passes unchanged.
        if (at != std::string::npos) message.replace(at, 12, "give force=True");
        throw FileError(message);
    }
}

namespace {

void Write(const std::string& path, imageio::OutputFormat format, const imageio::OutputPixels& px,
           const imageio::ColorInfo& color, const imageio::PngWriteOptions& png) {
    try {
        imageio::WriteImage(path, format, px, CarriedColor(format, color), png);
    } catch (const imageio::ImageError& e) {
        throw FileError(e.what());
    }
}

}  // namespace

void WriteArray(const std::string& path, const py::array& array, const WriteOptions& options) {
    imageio::FileImage image = ImageFromArray(array, path);
    imageio::PngWriteOptions png;
    // An array may be transparent whatever its format: JPEG takes it as it is (alpha dropped).
    imageio::OutputFormat format = CheckWriteOptions(path, options, true, &png);
    // OpenEXR holds float samples only: integer arrays go there as the tool writes its frames.
    const bool floating = image.bitDepth == 32 || options.floatOutput || format == imageio::OutputFormat::kOpenExr;
    // Float samples are refused for an integer-only format rather than rounded to fit.
    if (floating && !imageio::HoldsFloat(format)) {
        throw BadInput(path + ": " + imageio::IntegerSamplesOnly(format));
    }
    CheckFileOutput(path, "", "", "", "", options.force);
    py::gil_scoped_release released;
    imageio::OutputPixels px;
    px.width = image.width;
    px.height = image.height;
    px.bitDepth = image.bitDepth;
    if (floating) {
        // The assignment replaces the buffer, so px.argb is taken after it. image.bitDepth keeps
        // the array's own depth, which the halfFloat choice still needs.
        image.pixelsFloat = ToFileFloat(image);
        px.bitDepth = 32;
        px.argb = image.pixelsFloat.data();
        // floatOutput forces full float. Otherwise a float16 array (fileBits 16) is written as
        // half, a float32 array as full, and a uint8 array bound for OpenEXR as half.
        px.halfFloat = !options.floatOutput && (image.bitDepth == 32 ? image.fileBits == 16
                                                                      : format == imageio::OutputFormat::kOpenExr);
    } else {
        // px only borrows the pixels, so image must outlive the Write call.
        px.argb = image.bitDepth == 16 ? static_cast<const void*>(image.pixels16.data()) : image.pixels8.data();
    }
    Write(path, format, px, options.color, png);
}

// Checks neither the options nor the output path: format and png come in already settled, and
// options.force is not consulted, so CheckFileOutput has to run beforehand.
void WriteRender(const std::string& path, OwnedImage& frame, imageio::OutputFormat format,
                 const WriteOptions& options, const imageio::PngWriteOptions& png) {
    try {
        WriteFrame(path, format, options.floatOutput, frame, options.color, png);
    } catch (const imageio::ImageError& e) {
        throw FileError(e.what());
    }
}

}  // namespace tressa::python
