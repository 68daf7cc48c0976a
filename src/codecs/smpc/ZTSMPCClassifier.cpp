// Tile classification of the SMPC writer: which pixels are synthetic (flat areas of exact colour),
// the palette, the transparency colour, the image type and, for layered tiles, the split into a
// synthetic image and a natural strip.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/smpc/ZTSMPCCompressor.h"
#include "codecs/synth/ZTRunAnalysis.h"

using ZTSMPCTypes::loadPixel;

namespace {

// The palette of a tile: kept runs give its colours; the pure flag stays set while every small
// or smooth run is black or white, so that every pixel can be told by a palette colour.
class PaletteListener : public ZTRunAnalysis::Listener {
 public:
  PaletteListener(ZTSMPCPalette& palette, uint32_t white) : palette_(palette), white_(white) {}
  void small(uint32_t colour) override { impure(colour); }
  void smooth(uint32_t colour) override { impure(colour); }
  void keep(uint32_t colour) override { palette_.add(colour); }
  bool pure() const { return pure_; }

 private:
  void impure(uint32_t colour) {
    if (colour != 0 && colour != white_) pure_ = false;
  }
  ZTSMPCPalette& palette_;
  uint32_t white_;
  bool pure_ = true;
};

void loadWorkingRow(void* context, uint32_t y, uint32_t* out) {
  const auto* image = static_cast<const ZTImage*>(context);
  std::memcpy(out, image->getScanLine(y), static_cast<size_t>(image->getWidth()) * 4);
}

// The smallest value, counting in units of the lowest channel, that no palette colour has.
bool transparencyFor(const ZTSMPCPalette& palette, const ZTColorInfo& info, uint32_t& colour) {
  const uint32_t mask = info.combinedMask;
  std::vector<uint32_t> taken;
  taken.reserve(palette.size());
  for (uint32_t c : palette.colours()) taken.push_back(c & mask);
  std::sort(taken.begin(), taken.end());
  uint32_t v = 0;
  while (std::binary_search(taken.begin(), taken.end(), v)) {
    v = ((v | ~mask) + 1) & mask;
    if (v == 0) return false;
  }
  colour = v;
  return true;
}

// A pixel whose colour is not in the palette (the last answer kept: screen content comes in runs).
bool hasOtherColour(const ZTImage& image, const ZTSMPCPalette& palette) {
  uint32_t last = 0;
  bool lastKnown = false;
  for (int32_t y = 0; y < image.getHeight(); ++y) {
    const uint8_t* row = image.getScanLine(y);
    for (int32_t x = 0; x < image.getWidth(); ++x) {
      const uint32_t p = loadPixel(row + x * 4);
      if (lastKnown && p == last) continue;
      if (palette.indexOf(p) < 0) return true;
      last = p;
      lastKnown = true;
    }
  }
  return false;
}

// Black, then white, join the palette when any pixel has them.
void addBlackAndWhite(const ZTImage& image, uint32_t white, ZTSMPCPalette& palette) {
  bool black = false, whiteSeen = false;
  for (int32_t y = 0; y < image.getHeight() && !(black && whiteSeen); ++y) {
    const uint8_t* row = image.getScanLine(y);
    for (int32_t x = 0; x < image.getWidth(); ++x) {
      const uint32_t p = loadPixel(row + x * 4);
      black |= p == 0;
      whiteSeen |= p == white;
    }
  }
  if (black) palette.add(0);
  if (whiteSeen) palette.add(white);
}

}  // namespace

ZTResult ZTSMPCCompressor::classifyImage(const std::shared_ptr<ZTImage>& image, ZTSMPCClassification& result) {
  if (!image || !image->getBits() || image->getWidth() == 0 || image->getHeight() == 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  bool isSelf = false;
  ZTResult prepared = ZTSMPCTypes::prepareWorkingImage(image, workingBlock_, true, result.working, isSelf);
  if (prepared.isError()) return ztResultAt(prepared, ZT_HERE);
  const ZTImage& working = *result.working;
  if (!working.getColorInfo()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTColorInfo& info = *working.getColorInfo();
  const uint32_t layout = (255u << info.redShift) | (255u << info.greenShift) | (255u << info.blueShift);
  uint32_t white = 0;
  if (layout == 0xFFFFFF00u && (loadPixel(working.getBits()) & 0xff) == 0) {
    white = 0xFFFFFF00u;
  } else if (layout == 0x00FFFFFFu) {
    white = 0x00FFFFFFu;
  } else {
    return ztErrorAt(ZTError::eNotImplemented, u"Unhandled color model", ZT_HERE);
  }
  if (info.greenMask == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t threshold = ZTRunAnalysis::thresholdFor(info.greenMask);

  result.palette.clear();
  PaletteListener listener(result.palette, white);
  const ZTRunAnalysis::Channels channels{{info.redMask, info.greenMask, info.blueMask},
                                         {info.redShift, info.greenShift, info.blueShift}};
  ZTRunAnalysis analysis(working.getWidth(), working.getHeight(), channels, threshold, listener);
  if (!analysis.run(loadWorkingRow, const_cast<ZTImage*>(&working))) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  addBlackAndWhite(working, white, result.palette);
  // Colours cut from a full palette have no index: their pixels must go to the natural layer.
  const bool truncated = result.palette.size() > 255;
  result.palette.truncate(255);

  if (!transparencyFor(result.palette, info, result.transparency)) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  const bool natural =
      result.palette.size() == 0 || ((!listener.pure() || truncated) && hasOtherColour(working, result.palette));
  if (result.palette.size() == 0) {
    result.type = 1;
  } else if (natural) {
    result.type = 3;
  } else {
    result.type = result.palette.size() == 1 ? 0 : 2;
  }
  result.synthetic.reset();
  result.natural.reset();
  if (result.type == 3) {
    ZTResult split = splitLayers(result);
    if (split.isError()) return ztResultAt(split, ZT_HERE);
  } else if (result.type == 2) {
    result.synthetic = result.working;
  } else if (result.type == 1) {
    result.natural = result.working;
  }
  if (natural) {
    result.palette.add(result.transparency);
    result.palette.moveToIndex1(result.transparency);
  }
  return ZTError::eNoError;
}
