// Golden frames kept as PNG files: 8-bit frames as they are, 16-bit frames with the renderer's
// values (full scale 32768) stored unscaled, so a file holds a frame exactly. Channels are stored
// in PNG's order (red, green, blue, alpha).
#pragma once

#include <string>

#include "owned_image.h"

namespace tressa {

// Writes the whole file or, on failure, nothing under `path`; returns an error text or empty.
std::string WriteGoldenPng(const std::string& path, const OwnedImage& frame);

// The frame stored at `path`, unpadded; on failure an empty image and `error` says why.
OwnedImage ReadGoldenPng(const std::string& path, std::string* error);

}  // namespace tressa
