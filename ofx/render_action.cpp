// One frame: the clips' images to the renderer's layers, the front-end settings around the
// render (matte, over), the render on the core's own pool, and the result back into the host's
// output image.
#include <new>
#include <optional>
#include <string>

#include "clip_pixels.h"
#include "compositing_settings.h"
#include "effect_instance.h"
#include "host_ratios.h"
#include "host_suites.h"
#include "machine_budget.h"
#include "matted_layer.h"
#include "memory_render.h"
#include "ofx_failure.h"
#include "over.h"

namespace tressa::ofx {
namespace {

// A fetched clip image, released when it goes out of scope.
class ClipImage {
public:
    // A failed fetch may leave the handle in any state, so it is set back to null; Valid and the
    // destructor both go by that null.
    ClipImage(OfxImageClipHandle clip, OfxTime time) {
        if (Suites().effects->clipGetImage(clip, time, nullptr, &handle_) != kOfxStatOK) handle_ = nullptr;
    }
    ~ClipImage() {
        if (handle_ != nullptr) Suites().effects->clipReleaseImage(handle_);
    }
    // A copy would hold the same handle, and the host would be asked to release one image twice.
    ClipImage(const ClipImage&) = delete;
    ClipImage& operator=(const ClipImage&) = delete;

    bool Valid() const { return handle_ != nullptr; }
    // Describes the host's pixels without copying them: the view holds the host's own data
    // pointer, so it may be used only while this ClipImage lives. An image in a form the renderer
    // does not take throws with the clip's name in the text.
    ImageView View(const char* clipName) const {
        const Props p(handle_);
        ImageView view;
        view.data = p.Pointer(kOfxImagePropData);
        for (int i = 0; i < 4; ++i) (&view.bounds.x1)[i] = p.Int(kOfxImagePropBounds, i);
        view.rowBytes = p.Int(kOfxImagePropRowBytes);
        const std::string depth = p.String(kOfxImageEffectPropPixelDepth);
        if (!DepthOf(depth.c_str(), &view.depth)) {
            throw OfxFailure{kOfxStatErrImageFormat, std::string(clipName) + ": pixel depth " + depth +
                                                         " is not taken (8-bit, 16-bit or float)"};
        }
        if (p.String(kOfxImageEffectPropComponents) != kOfxImageComponentRGBA) {
            throw OfxFailure{kOfxStatErrImageFormat, std::string(clipName) + ": only RGBA images are taken"};
        }
        // An image that does not state its premultiplication counts as premultiplied; any other
        // stated value, opaque included, gives false.
        view.premultiplied = p.StringOr(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied) ==
                             kOfxImagePreMultiplied;
        // Only negative sizes are refused here, so an image of zero width or height passes if it
        // has a data pointer.
        if (view.data == nullptr || view.Width() < 0 || view.Height() < 0) {
            throw OfxFailure{kOfxStatErrImageFormat, std::string(clipName) + ": an image without pixels"};
        }
        return view;
    }
    double PixelAspect() const { return Props(handle_).DoubleOr(kOfxImagePropPixelAspectRatio, 1.0); }

private:
    OfxPropertySetHandle handle_ = nullptr;
};

// Progress through the host's suite where it has one, from start to the end of scope.
class HostProgress {
public:
    explicit HostProgress(OfxImageEffectHandle effect) : effect_(effect) {
        const OfxProgressSuiteV1* suite = Suites().progress;
        // Remembers whether the start succeeded, so that progressEnd is called only for a progress
        // the host really began.
        started_ = suite != nullptr && suite->progressStart(effect_, "Tressa Hair") == kOfxStatOK;
    }
    ~HostProgress() {
        if (started_) Suites().progress->progressEnd(effect_);
    }
    HostProgress(const HostProgress&) = delete;
    HostProgress& operator=(const HostProgress&) = delete;

    // False when the user asks to stop.
    bool Update(double done) const {
        // Without a started progress the answer is to go on, and so it is for any status other
        // than an explicit "no", errors included.
        return !started_ || Suites().progress->progressUpdate(effect_, done) != kOfxStatReplyNo;
    }

private:
    OfxImageEffectHandle effect_;
    bool started_ = false;
};

bool Connected(OfxImageClipHandle clip) {
    // The null test comes first, so an effect without this clip never has its properties read.
    return clip != nullptr && ClipProps(clip).IntOr(kOfxImageClipPropConnected, 0) != 0;
}

}  // namespace

OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
    const EffectInstance& instance = InstanceOf(effect);
    const Props args(inArgs);
    const OfxTime time = args.Double(kOfxPropTime);
    const double scaleX = args.DoubleOr(kOfxImageEffectPropRenderScale, 1.0, 0);
    const double scaleY = args.DoubleOr(kOfxImageEffectPropRenderScale, 1.0, 1);
    OfxRectI window{};
    for (int i = 0; i < 4; ++i) (&window.x1)[i] = args.Int(kOfxImageEffectPropRenderWindow, i);

    // Both images stay fetched until the function ends, since the views below point into them and
    // the output is written last; a throw releases them too.
    const ClipImage sourceImage(instance.source, time);
    const ClipImage outputImage(instance.output, time);
    if (!sourceImage.Valid()) throw OfxFailure{kOfxStatFailed, "no Source image at this time"};
    if (!outputImage.Valid()) throw OfxFailure{kOfxStatFailed, "no Output image at this time"};
    const ImageView source = sourceImage.View("Source");
    const ImageView output = outputImage.View("Output");
    // The Source's depth alone picks the working depth, and the Map is converted to the same one.
    const bool sixteenBit = RendersAt16(source.depth);

    std::optional<ClipImage> mapImage;
    OwnedImage map;
    if (Connected(instance.map)) {
        mapImage.emplace(instance.map, time);
        // A connected Map with no image at this time leaves the layer empty, just as an
        // unconnected one does. That is an error only if the chosen Grow From reads the Map.
        if (mapImage->Valid()) map = ToLayer(mapImage->View("Map"), sixteenBit);
    }
    const PanelValues values = ValuesAt(instance.panel, time);
    const GrowFromChoice& growFrom = GrowFromAt(values.growFrom);
    const std::optional<MatteChoice> matte = MatteOf(growFrom);
    if (growFrom.fromMap && map.Empty()) {
        throw OfxFailure{kOfxStatFailed, std::string(kGrowFromLabel) + " " + std::string(growFrom.label) +
                                             " needs an image on the Map input"};
    }

    // The host hands the clips at the render scale already, as the tool's --downsample reduces them.
    MattedLayer layer = PrepareLayer(ToLayer(source, sixteenBit), matte ? &*matte : nullptr,
                                     growFrom.fromMap ? &map : nullptr, values.over, 1, 1);
    OwnedImage hair = BlankLike(layer.layer);

    MemoryRenderServices memory(map.Empty() ? nullptr : &map.World());
    const HostProgress progress(effect);
    bool aborted = false;
    // Progress 3 of 12 is reported as 0.25, and a total of 0 as 0. Once a stop is seen the flag
    // stays set, so each later call answers 1 as well.
    memory.progressAnswer = [&](int32_t current, int32_t total) {
        const double done = total > 0 ? static_cast<double>(current) / total : 0.0;
        if (Suites().effects->abort(effect) != 0 || !progress.Update(done)) aborted = true;
        return aborted ? 1 : 0;
    };
    RenderServices services = memory.Bind();
    services.threads = UsableCpus();
    // The renderer takes scales and pixel aspect as ratios, so a render scale of 0.5 goes in as
    // 1/2.
    const RenderJob job{NearestRational(scaleX, kMaxScaleDen), NearestRational(scaleY, kMaxScaleDen),
                        NearestRational(sourceImage.PixelAspect(), kMaxAspectDen), ToSettingValues(values.params),
                        layer.layer.World(), hair.World(), services};
    const int32_t result = RenderFrame(job);
    // Tested before the result, so that a stop by the user is not reported as a renderer error;
    // its message is left empty.
    if (aborted) throw OfxFailure{kOfxStatFailed, ""};
    if (result != 0) throw OfxFailure{kOfxStatFailed, "render failed: the renderer returned " + std::to_string(result)};
    if (values.over) CompositeOver(hair, layer.plate);
    // The hair is laid out on the Source's bounds, which can differ from the output image's, so
    // both go in along with the render window.
    WriteRender(hair, source.bounds, output, window);
    return kOfxStatOK;
}

}  // namespace tressa::ofx
