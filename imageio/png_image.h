// The page's names for the file image record (web/ keeps them until it moves to file_image.h).
#pragma once

#include "file_image.h"

namespace tressa::imageio {

using PngPixel16 = FilePixel16;
using PngImage = FileImage;

}  // namespace tressa::imageio
