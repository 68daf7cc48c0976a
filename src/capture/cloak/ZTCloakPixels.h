// Conversion of a cloak image into the output depth and colours.
#pragma once

#include "capture/image/ZTImage.h"

// Copies `src` (any depth with its colour description) into `dst` of another depth: through
// 32-bit colour, packed by the destination's masks or matched to its palette.
ZTResult ztConvertCloakPixels(ZTImage* dst, const std::shared_ptr<ZTImage>& src);
