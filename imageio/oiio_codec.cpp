// The formats read and written through OpenImageIO, in a module of its own that the tool loads on
// first use: OpenImageIO brings some 250 libraries whose start-up takes a quarter of a second,
// which a run of PNG files should not pay.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "atomic_file.h"
#include "codec.h"
#include "file_screening.h"
#include "image_reader.h"

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

// The library's message in one line, without its own prefixes.
std::string OneLine(std::string message) {
    // The cast keeps UTF-8 text whole: where char is signed, bytes from 0x80 up are negative and
    // would pass for control characters.
    for (char& c : message) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    while (!message.empty() && message.back() == ' ') message.pop_back();
    if (message.empty()) return "cannot be decoded";
    if (message.size() > 200) message = message.substr(0, 200) + "...";
    return message;
}

std::string Describe(const std::string& format, const std::string& message) {
    std::string lower = message;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* title = FormatTitle(format);
    // The library has no separate code for a short file, so the wording decides; "truncat" matches
    // both "truncated" and "truncation".
    if (lower.find("truncat") != std::string::npos || lower.find("end of file") != std::string::npos ||
        lower.find("read error") != std::string::npos || lower.find("premature") != std::string::npos) {
        return std::string("truncated ") + title + ": the file ends early (" + OneLine(message) + ")";
    }
    return std::string("corrupt ") + title + ": " + OneLine(message);
}

struct Channels {
    // Indices are the file's channel numbers, and a is -1 when there is no alpha. The range is
    // half open and may take in channels that are not wanted.
    int r = 0, g = 0, b = 0, a = -1;
    int begin = 0, end = 0;  // the range read
};

Channels PickChannels(const OIIO::ImageSpec& header, const std::string& name) {
    Channels c;
    const int n = header.nchannels;
    if (n <= 0) Fail(name, "image without channels");
    if (n > 4) {
        // Gives the first channel of exactly this name, or -1. A missing A is accepted and read as
        // opaque, while a missing R, G or B is refused.
        auto find = [&](const char* channel) {
            for (int i = 0; i < n; ++i) {
                if (header.channel_name(i) == channel) return i;
            }
            return -1;
        };
        c.r = find("R"), c.g = find("G"), c.b = find("B"), c.a = find("A");
        if (c.r < 0 || c.g < 0 || c.b < 0) {
            Fail(name, "an image of " + std::to_string(n) + " channels without channels named R, G and B");
        }
    } else if (n <= 2) {
        // One channel is grey and two are grey with alpha; the three colours share channel 0, so
        // Convert needs no case for grey.
        c.r = c.g = c.b = 0;
        c.a = n == 2 ? 1 : -1;
    } else {
        c.r = 0, c.g = 1, c.b = 2;
        c.a = n == 4 ? 3 : -1;
    }
    // For up to four channels the header's own mark overrides the position assumed above; for
    // more, the names have decided.
    if (header.alpha_channel >= 0 && n <= 4) c.a = header.alpha_channel;
    // An absent alpha is replaced by red here, or its -1 would become the start of the range. The
    // maximum below needs no such care. RGB gives 0 to 3, and grey with alpha 0 to 2.
    c.begin = std::min({c.r, c.g, c.b, c.a < 0 ? c.r : c.a});
    c.end = std::max({c.r, c.g, c.b, c.a}) + 1;
    return c;
}

// Copies one strip of interleaved samples into pixel structs. `stride` is the samples per pixel in
// the strip, whose first sample is channel c.begin, hence the subtraction in each index. `opaque`
// is full scale for the sample type and fills alpha when the file has none.
template <typename Sample, typename Pixel>
void Convert(const Sample* strip, int width, int rows, int stride, const Channels& c, Sample opaque, Pixel* out) {
    for (int y = 0; y < rows; ++y) {
        const Sample* row = strip + static_cast<size_t>(y) * static_cast<size_t>(width) * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x) {
            const Sample* p = row + static_cast<size_t>(x) * static_cast<size_t>(stride);
            Pixel& o = out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            o.red = p[c.r - c.begin];
            o.green = p[c.g - c.begin];
            o.blue = p[c.b - c.begin];
            o.alpha = c.a >= 0 ? p[c.a - c.begin] : opaque;
        }
    }
}

struct InputCloser {
    void operator()(OIIO::ImageInput* in) const {
        // The library made the object, so it is given back through the library's own destroy and
        // not deleted here.
        in->close();
        OIIO::ImageInput::destroy(in);
    }
};

using Input = std::unique_ptr<OIIO::ImageInput, InputCloser>;

// The file opened on its first image, its header in `header`; refused here when it is of a kind not
// read or larger than the limits, before any pixel memory is taken.
Input OpenAndRefuse(OIIO::Filesystem::IOMemReader& proxy, const std::string& name, const std::string& format,
                    int threads, OIIO::ImageSpec& header) {
    OIIO::ImageSpec config;
    // Asks for straight alpha to be left as stored; by default the library would multiply the
    // colour by it.
    config.attribute("oiio:UnassociatedAlpha", 1);
    // `false` creates the reader without opening the file, so that the proxy and the thread count
    // are set before open() reads anything.
    Input in(OIIO::ImageInput::create(format, false, &config, &proxy).release());
    const char* title = FormatTitle(format);
    if (!in || !in->set_ioproxy(&proxy)) {
        Fail(name, std::string("cannot read ") + title + ": " + OneLine(OIIO::geterror()));
    }
    // Zero leaves the library's own choice.
    if (threads > 0) in->threads(threads);
    if (!in->open(name, header, config)) Fail(name, Describe(format, in->geterror()));
    if (header.deep) Fail(name, NotRead("deep", title));
    if (header.find_attribute("multiView") != nullptr) Fail(name, NotRead("multi-view", title));
    if (format == "openexr") {
        // A seek to a second part succeeds only in a multi-part file, so failure is the good case
        // here.
        if (in->seek_subimage(1, 0)) Fail(name, NotRead("multi-part", title));
        (void)in->geterror();
        // Goes back to the first part and fills the header again from it.
        if (!in->seek_subimage(0, 0, header)) Fail(name, Describe(format, in->geterror()));
    }
    if (header.width <= 0 || header.height <= 0) Fail(name, kZeroSize);
    // The library adds rows to the origin in int: one near the type's end wraps and overruns.
    constexpr int64_t kMaxOrigin = int64_t{1} << 30;
    // Widened before abs(), since the lowest int has no positive counterpart. An origin of 2^30
    // plus a side of at most 65536 still fits an int in ReadPixels.
    if (std::abs(int64_t{header.x}) > kMaxOrigin || std::abs(int64_t{header.y}) > kMaxOrigin ||
        std::abs(int64_t{header.z}) > kMaxOrigin) {
        Fail(name, std::string("corrupt ") + title + ": the image's origin (" + std::to_string(header.x) + ", " +
                       std::to_string(header.y) + ") is out of range");
    }
    if (header.depth > 1) Fail(name, "volume images are not read");
    // This tests upper bounds only, so zero and negative sizes have to be refused above.
    CheckImageSize(header.width, header.height, name, kMaxPixels, kMaxSide);
    return in;
}

// The image's record at the depth its samples are held at, its pixel memory taken; the type the
// library is to give them in.
OIIO::TypeDesc ShapeImage(const OIIO::ImageSpec& header, const Channels& c, const std::string& name, FileImage& image) {
    // Decides among three forms: float for floating samples or associated alpha, 8 bits for plain
    // bytes, and 16 bits for the remaining integers. The size check for float comes before the
    // resize, so a refused image takes no pixel memory.
    const int64_t pixels = int64_t{header.width} * int64_t{header.height};
    bool floating = false;
    // Channels may differ in type, so one floating channel among those picked makes the whole
    // image float; others in the file do not count.
    for (const int i : {c.r, c.g, c.b, c.a}) floating = floating || (i >= 0 && header.channelformat(i).is_floating_point());
    // The file may use fewer bits than the type that holds them: 10-bit samples come in a 16-bit
    // type, and fileBits is then 10 while bitDepth is 16.
    const int bits = header.get_int_attribute("oiio:BitsPerSample", static_cast<int>(header.format.size() * 8));
    const bool alpha = c.a >= 0;
    // OpenEXR's colour counts as associated whenever there is alpha, and TIFF's unless the header
    // marks it unassociated. The other formats are taken as straight.
    const bool associated =
        alpha && (image.format == "openexr" ||
                  (image.format == "tiff" && header.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0));
    image.width = header.width;
    image.height = header.height;
    image.fileBits = bits;
    // FileImage describes associated alpha for float samples only, so integer samples that have it
    // are read as float too.
    if (floating || associated) {
        // This limit is half of kMaxPixels: 8192 x 8192 is 2^26 pixels and passed CheckImageSize,
        // but is refused here.
        if (pixels > kMaxFloatPixels) {
            // Named as the file holds it: integer samples with associated alpha are read as float too.
            const std::string title = FormatTitle(image.format);
            const std::string given = floating ? std::string(bits <= 16 ? "half-float " : "float ") + title + " image"
                                               : std::to_string(bits) + "-bit " + title + " image with associated alpha";
            Fail(name, given + " of " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                           " pixels is too large (the limit is " + std::to_string(kMaxFloatPixels) +
                           " pixels for half and float samples and for associated alpha, which are read as float)");
        }
        image.bitDepth = 32;
        image.associatedAlpha = associated;
        image.pixelsFloat.resize(static_cast<size_t>(pixels));
        return OIIO::TypeDesc::FLOAT;
    }
    // Both tests are needed: 4-bit samples also come in a one-byte type, but go on to 16 bits, as
    // the other integer depths do.
    if (bits == 8 && header.format.size() == 1) {
        image.bitDepth = 8;
        image.pixels8.resize(static_cast<size_t>(pixels));
        return OIIO::TypeDesc::UINT8;
    }
    image.bitDepth = 16;
    image.pixels16.resize(static_cast<size_t>(pixels));
    return OIIO::TypeDesc::UINT16;
}

// Strips of rows, so that the reading takes little more than the pixels; a file of more than
// four channels is read one wanted channel at a time. Up to 16 MiB a strip: each call costs the
// library a buffer of its own, so a narrow, tall image read 256 rows at a time took seconds.
void ReadPixels(OIIO::ImageInput& in, const OIIO::ImageSpec& header, const Channels& c, OIIO::TypeDesc type,
                const std::string& name, FileImage& image) {
    // The wanted channels lie too far apart to read as one range, say R at 0 and A at 6. A file of
    // many channels whose wanted ones stand within four neighbours is still read in one call.
    const bool byChannel = c.end - c.begin > 4;
    const int stride = byChannel ? 4 : c.end - c.begin;
    const size_t rowBytes = static_cast<size_t>(header.width) * static_cast<size_t>(stride) * type.size();
    // rowBytes is not zero, as the width and the stride are at least 1. A row of 4096 RGBA pixels
    // at 16 bits takes 32 KiB, which gives 512 rows; a very narrow image stops at 4096 rows.
    int stripRows = static_cast<int>(std::clamp<size_t>((size_t{16} << 20) / rowBytes, 1, 4096));
    // A tiled file is read in whole rows of tiles: the library's scanline reading of one divides
    // by zero.
    const bool tiled = header.tile_width > 0 && header.tile_height > 0;
    // Rounds down to whole rows of tiles but never below one: with tiles 64 high, 300 rows become
    // 256, and with tiles 500 high, 16 become 500. Each strip then starts on a tile boundary.
    if (tiled) stripRows = std::max(header.tile_height, stripRows / header.tile_height * header.tile_height);
    // A strip the library could not decode may still count as read, with the error pending: stop
    // there, or a small corrupt file costs the time of every row it claims.
    auto readRows = [&](int y, int rows, int chbegin, int chend, void* to) {
        // `y` counts from the image's first row, while the library counts from the file's origin,
        // which need not be 0.
        const int top = header.y + y;
        const bool read = tiled ? in.read_tiles(0, 0, header.x, header.x + header.width, top, top + rows, header.z,
                                                header.z + 1, chbegin, chend, type, to)
                                : in.read_scanlines(0, 0, top, top + rows, header.z, chbegin, chend, type, to);
        return read && !in.has_error();
    };
    std::vector<unsigned char> strip(rowBytes * static_cast<size_t>(stripRows));
    std::vector<unsigned char> one(byChannel ? static_cast<size_t>(header.width) * stripRows * type.size() : 0);
    Channels packed = c;
    // The strip filled below holds R, G, B, A in that order wherever the file keeps them, so
    // Convert gets these places instead of the file's channel numbers.
    if (byChannel) packed = Channels{0, 1, 2, c.a >= 0 ? 3 : -1, 0, 4};
    for (int y = 0; y < header.height; y += stripRows) {
        const int rows = std::min(stripRows, header.height - y);
        if (!byChannel) {
            if (!readRows(y, rows, c.begin, c.end, strip.data())) {
                Fail(name, Describe(image.format, in.geterror()));
            }
        } else {
            const int wanted[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < 4; ++k) {
                // The fourth place then keeps old bytes, which Convert does not look at because
                // packed.a is -1.
                if (wanted[k] < 0) continue;
                if (!readRows(y, rows, wanted[k], wanted[k] + 1, one.data())) {
                    Fail(name, Describe(image.format, in.geterror()));
                }
                const size_t n = static_cast<size_t>(header.width) * static_cast<size_t>(rows), size = type.size();
                for (size_t i = 0; i < n; ++i) {
                    // Channel k of pixel i goes to place i * 4 + k: at 16 bits, blue (k = 2) of
                    // pixel 2 is sample 10, at byte 20.
                    std::memcpy(strip.data() + (i * 4 + static_cast<size_t>(k)) * size, one.data() + i * size, size);
                }
            }
        }
        // Strips follow one another in the image, so the first pixel of row y is at y times the
        // width.
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(header.width);
        if (image.bitDepth == 8) {
            Convert<uint8_t>(strip.data(), header.width, rows, stride, packed, 255, image.pixels8.data() + at);
        } else if (image.bitDepth == 16) {
            Convert<uint16_t>(reinterpret_cast<const uint16_t*>(strip.data()), header.width, rows, stride, packed, 65535,
                              image.pixels16.data() + at);
        } else {
            Convert<float>(reinterpret_cast<const float*>(strip.data()), header.width, rows, stride, packed, 1.0f,
                           image.pixelsFloat.data() + at);
        }
    }
}

// OpenImageIO's "chromaticities" are OpenEXR's: red, green, blue, white; ours start with white.
constexpr size_t kExrWhite = 6;

// The colour metadata the header holds, for a format that carries any. A profile over the limit
// is taken here and dropped by the reader, which says so.
void ReadColor(const OIIO::ImageSpec& header, FileImage& image) {
    // The table decides what is taken, not the file: an ICC profile in an OpenEXR file is passed
    // over because that row does not hold one.
    const ColorHeld held = FindFormat(image.format)->color;
    if (const OIIO::ParamValue* icc = header.find_attribute("ICCProfile"); icc != nullptr && held.icc) {
        const auto* p = static_cast<const uint8_t*>(icc->data());
        image.color.icc.assign(p, p + icc->datasize());
    }
    // Asking for the type as well means that an attribute of another shape is not found, so the
    // eight reads below stay in bounds.
    if (const OIIO::ParamValue* chroma = header.find_attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8));
        chroma != nullptr && held.chromaticities) {
        const auto* f = static_cast<const float*>(chroma->data());
        std::array<double, 8> v{};
        // i = 0 and 1 take f[6] and f[7], the white point; i = 2 wraps round to f[0], red x.
        for (size_t i = 0; i < 8; ++i) v[i] = f[(i + kExrWhite) % 8];
        image.color.chromaticities = v;
    }
    image.color.colorSpace = header.get_string_attribute("oiio:ColorSpace");
}

// Fills `image`, whose format must already be set because it names the plug-in to open. The steps
// depend on each other: the header is checked first, the channels are picked from it, their types
// decide the pixel memory, and only then are rows read.
void DecodeWithLibrary(const unsigned char* bytes, size_t count, const std::string& name, FileImage& image,
                       int threads) {
    // Declared before the input that reads through it, so that it is destroyed after it. The const
    // is cast away for the constructor; the bytes are only read.
    OIIO::Filesystem::IOMemReader proxy(const_cast<unsigned char*>(bytes), count);
    OIIO::ImageSpec header;
    const Input in = OpenAndRefuse(proxy, name, image.format, threads, header);
    const Channels c = PickChannels(header, name);
    const OIIO::TypeDesc type = ShapeImage(header, c, name, image);
    ReadPixels(*in, header, c, type, name, image);
    if (FindFormat(image.format)->reader.path != CodecPath::kOurPng) ReadColor(header, image);
}


// RGBA rows of one strip, in the type OpenImageIO is given.
template <typename In, typename Out>
void Interleave(const In* argb, size_t count, int channels, Out* out) {
    for (size_t i = 0; i < count; ++i) {
        const In& p = argb[i];
        Out* o = out + i * static_cast<size_t>(channels);
        o[0] = p.red;
        o[1] = p.green;
        o[2] = p.blue;
        // With three channels, alpha is dropped.
        if (channels == 4) o[3] = p.alpha;
    }
}

// Describes the image to the library, then encodes it in strips of rows, either straight into the
// file or, where the output cannot seek, into memory first. Commit comes last, so a failure in the
// encoding throws before it.
void WriteThroughLibrary(const std::string& path, OutputFormat format, const OutputPixels& px, const ColorInfo& color) {
    const int channels = HoldsAlpha(format) ? 4 : 3;
    // The type in the file; the type handed to the library is `given`, further down. They differ
    // for half samples, which are passed as float and converted by the library.
    OIIO::TypeDesc stored = px.bitDepth == 8    ? OIIO::TypeDesc::UINT8
                            : px.bitDepth == 16 ? OIIO::TypeDesc::UINT16
                            : px.halfFloat      ? OIIO::TypeDesc::HALF
                                                : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec header(px.width, px.height, channels, stored);
    if (channels == 4) header.alpha_channel = 3;
    // Integer samples are straight, and without this mark the library would take them as
    // premultiplied, its own convention. Float samples already follow that convention and need no
    // mark.
    if (px.bitDepth != 32 && channels == 4) header.attribute("oiio:UnassociatedAlpha", 1);
    if (!color.icc.empty()) {
        header.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(color.icc.size())),
                       color.icc.data());
    }
    if (format == OutputFormat::kOpenExr) {
        header.attribute("compression", "zip");
        if (color.chromaticities) {
            float c[8];
            // The reverse of the turn in ReadColor: our white at 0 and 1 goes to places 6 and 7,
            // and red to 0 and 1.
            for (size_t i = 0; i < 8; ++i) c[(i + kExrWhite) % 8] = static_cast<float>((*color.chromaticities)[i]);
            header.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), c);
        }
    }
    if (format == OutputFormat::kTiff) header.attribute("compression", "zip");
    if (format == OutputFormat::kJpeg) header.attribute("Compression", "jpeg:95");

    AtomicFile file(path);
    // The encoders seek: a stream's bytes are made in memory and handed over whole.
    std::vector<unsigned char> encoded;
    // Declared after the buffer it may write into and before the encoder that uses it, so
    // destruction runs encoder, proxy, buffer.
    std::unique_ptr<OIIO::Filesystem::IOProxy> proxyOwner;
    if (file.Seekable()) {
        proxyOwner = std::make_unique<OIIO::Filesystem::IOFile>(file.Stream(), OIIO::Filesystem::IOProxy::Write);
    } else {
        proxyOwner = std::make_unique<OIIO::Filesystem::IOVecOutput>(encoded);
    }
    OIIO::Filesystem::IOProxy& proxy = *proxyOwner;
    const std::string& name = file.Name();
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(std::string(Row(format).name));
    if (!out) Fail(name, std::string("cannot write ") + FormatName(format) + ": " + OneLine(OIIO::geterror()));
    if (!out->set_ioproxy(&proxy) || !out->open(path, header)) {
        Fail(name, std::string("cannot write ") + FormatName(format) + ": " + OneLine(out->geterror()));
    }
    const OIIO::TypeDesc given = px.bitDepth == 8 ? OIIO::TypeDesc::UINT8
                                 : px.bitDepth == 16 ? OIIO::TypeDesc::UINT16
                                                     : OIIO::TypeDesc::FLOAT;
    const int stripRows = 256;
    const size_t width = static_cast<size_t>(px.width);
    const size_t pixelBytes = px.bitDepth == 8 ? sizeof(Pixel8) : px.bitDepth == 16 ? sizeof(FilePixel16) : sizeof(FloatPixel);
    // One strip serves the whole image: 4096 pixels a row in RGBA at 16 bits makes 8 MiB.
    std::vector<unsigned char> strip(width * stripRows * static_cast<size_t>(channels) * given.size());
    // Rows asked of the caller come a few at a time, each piece interleaved into the strip at once.
    constexpr int kPieceRows = 16;
    // Needed only when rows come from the callback; pixels in memory are interleaved from where
    // they lie.
    std::vector<unsigned char> piece(px.rows != nullptr ? width * kPieceRows * pixelBytes : 0);
    // bitDepth picks both the struct read and the sample type written, so it must agree with
    // `given`, by which the strip was sized.
    const auto interleave = [&](const void* from, size_t count, unsigned char* to) {
        if (px.bitDepth == 8) {
            Interleave(static_cast<const Pixel8*>(from), count, channels, to);
        } else if (px.bitDepth == 16) {
            Interleave(static_cast<const FilePixel16*>(from), count, channels, reinterpret_cast<uint16_t*>(to));
        } else {
            Interleave(static_cast<const FloatPixel*>(from), count, channels, reinterpret_cast<float*>(to));
        }
    };
    for (int y = 0; y < px.height; y += stripRows) {
        const int rows = std::min(stripRows, px.height - y);
        if (px.rows == nullptr) {
            interleave(static_cast<const unsigned char*>(px.argb) + static_cast<size_t>(y) * width * pixelBytes,
                       static_cast<size_t>(rows) * width, strip.data());
        } else {
            for (int p = y; p < y + rows; p += kPieceRows) {
                // The last piece may be short: an image of 300 rows has a second strip of 44,
                // asked for as 16, 16 and 12.
                const int n = std::min(kPieceRows, y + rows - p);
                // Rows are asked for in ascending order and each once, so the callback may produce
                // them as it goes.
                px.rows(px.rowsContext, p, p + n, piece.data());
                // The place in the strip counts from the strip's own first row: the piece at row
                // 272 of the strip starting at 256 goes 16 rows in.
                interleave(piece.data(), static_cast<size_t>(n) * width,
                           strip.data() + static_cast<size_t>(p - y) * width * static_cast<size_t>(channels) * given.size());
            }
        }
        if (!out->write_scanlines(y, y + rows, 0, given, strip.data())) {
            Fail(name, std::string("cannot write ") + FormatName(format) + ": " + OneLine(out->geterror()));
        }
    }
    // An encoder may write its last data on closing, so a failure here means an incomplete file
    // and must stop the commit.
    if (!out->close()) Fail(name, std::string("cannot write ") + FormatName(format) + ": " + OneLine(out->geterror()));
    // Only now is `encoded` complete; a stream gets none of the image before the encoding has
    // succeeded.
    if (!file.Seekable()) file.Write(encoded.data(), encoded.size());
    file.Commit();
}


}  // namespace
}  // namespace tressa::imageio

// The reader's way into this module, with C linkage so that it can be looked up by a plain name.
// Exceptions are turned into false and a message, which the caller throws again on its side. The
// pointers must be valid, and image->format set. After false the image may be partly filled and is
// not to be used.
extern "C" __attribute__((visibility("default"))) bool tressa_codec_read(const unsigned char* data, size_t size,
                                                                         const std::string* name,
                                                                         tressa::imageio::FileImage* image,
                                                                         int threads, std::string* error) {
    try {
        tressa::imageio::DecodeWithLibrary(data, size, *name, *image, threads);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

// The writer's counterpart, with the same handling of errors. `format` is the numeric value of an
// OutputFormat, so both sides must be built with the same enum order.
extern "C" __attribute__((visibility("default"))) bool tressa_codec_write(const std::string* path, int format,
                                                                          const tressa::imageio::OutputPixels* pixels,
                                                                          const tressa::imageio::ColorInfo* color,
                                                                          std::string* error) {
    try {
        tressa::imageio::WriteThroughLibrary(*path, static_cast<tressa::imageio::OutputFormat>(format), *pixels, *color);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
