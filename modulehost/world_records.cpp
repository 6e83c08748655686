// The host form of an image view, and back.
#include "modulehost.h"

namespace tressa::modulehost {

// The pixels are shared, not copied, so the world must not outlive them. Fields not set here stay
// zero, the reserved bytes among them.
host::HostWorld ToHostWorld(const ImageWorld& image, host::HostRational pixelAspect) {
    host::HostWorld w{};
    w.worldFlags = (image.worldFlags & kWorldFlag16Bit) ? host::kWorldFlagDeep : 0;
    w.data = image.pixels;
    w.rowBytes = image.rowBytes;
    w.width = image.width;
    w.height = image.height;
    w.extent = {0, 0, image.width, image.height};
    w.pixelAspect = pixelAspect;
    return w;
}

// Also a view of the same pixels. Extent and pixel aspect are not carried over, so a round trip
// loses them.
ImageWorld ToImageWorld(const host::HostWorld& world) {
    ImageWorld image;
    image.pixels = world.data;
    image.rowBytes = world.rowBytes;
    image.width = world.width;
    image.height = world.height;
    image.worldFlags = (world.worldFlags & host::kWorldFlagDeep) ? kWorldFlag16Bit : 0;
    return image;
}

}  // namespace tressa::modulehost
