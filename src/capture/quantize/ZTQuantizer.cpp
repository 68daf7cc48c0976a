#include "capture/quantize/ZTQuantizer.h"

#include <cstring>
#include <new>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

// A start line on entry and the elapsed seconds when the scope ends, both at debug level.
class QuantizerTimingScope {
 public:
  explicit QuantizerTimingScope(const char16_t* name) : name_(name), start_(ZTClock::microseconds()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- START --", name_);
  }
  ~QuantizerTimingScope() {
    const double seconds = static_cast<double>(ZTClock::microseconds() - start_) / 1000000.0;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- DONE -- %0.6f", name_, seconds);
  }
  QuantizerTimingScope(const QuantizerTimingScope&) = delete;
  QuantizerTimingScope& operator=(const QuantizerTimingScope&) = delete;

 private:
  const char16_t* name_;
  uint64_t start_;
};

}  // namespace

ZTPaletteFormat ZTPaletteFormat::fromTable(int32_t bits, const uint32_t* table) {
  ZTPaletteFormat f;
  f.bitsPerPixel = bits;
  f.count = 1 << bits;
  f.flag = true;
  for (int32_t i = 0; i < f.count && i < 256; ++i) {
    f.red[i] = static_cast<uint8_t>(table[i] >> 16);
    f.green[i] = static_cast<uint8_t>(table[i] >> 8);
    f.blue[i] = static_cast<uint8_t>(table[i]);
  }
  return f;
}

ZTPaletteFormat ZTPaletteFormat::fixedPalette() {
  return fromTable(8, ZTColorInfo::create256ColorPalette()->colorTable.data());
}

ZTPaletteFormat ZTPaletteFormat::source(int32_t bits) {
  ZTPaletteFormat f;
  f.bitsPerPixel = bits;
  return f;
}

void ZTPaletteFormat::channels(uint32_t v, int32_t& r, int32_t& g, int32_t& b) const {
  switch (bitsPerPixel) {
    case 8:
      r = red[v & 0xFF];
      g = green[v & 0xFF];
      b = blue[v & 0xFF];
      return;
    case 15:
      r = static_cast<int32_t>(((v >> 12) & 7) | ((v >> 7) & 0xF8));
      g = static_cast<int32_t>(((v >> 7) & 7) | ((v >> 2) & 0xF8));
      b = static_cast<int32_t>(((v << 3) & 0xFF) | ((v >> 2) & 7));
      return;
    case 16:
      r = static_cast<int32_t>(((v >> 13) & 7) | ((v >> 8) & 0xF8));
      g = static_cast<int32_t>(((v >> 9) & 3) | ((v >> 3) & 0xFC));
      b = static_cast<int32_t>(((v << 3) & 0xFF) | ((v >> 2) & 7));
      return;
    case 24:
    case 32:
      r = static_cast<int32_t>((v >> 16) & 0xFF);
      g = static_cast<int32_t>((v >> 8) & 0xFF);
      b = static_cast<int32_t>(v & 0xFF);
      return;
    default: r = g = b = 0;
  }
}

ZTResult ZTGDIQuantizer::initialize() {
  if (ready()) return ZTError::eNoError;
  try {
    table_.resize(32768);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  for (int32_t i = 0; i < 32768; ++i) {
    const int32_t r = ((i >> 10) & 31) * 8 + 4, g = ((i >> 5) & 31) * 8 + 4, b = (i & 31) * 8 + 4;
    int32_t best = 0, bestDistance = INT32_MAX;
    for (int32_t j = 0; j < 256; ++j) {
      const int32_t dr = r - palette_.red[j], dg = g - palette_.green[j], db = b - palette_.blue[j];
      const int32_t d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    table_[i] = static_cast<uint8_t>(best);
  }
  return ZTError::eNoError;
}

void ZTDTIQuantizer::integerWeights(float wr, float wg, float wb, int32_t out[3]) {
  const float s = wr + wg + wb;
  out[0] = static_cast<int32_t>(wr * 4096 / s);
  out[1] = static_cast<int32_t>(wg * 4096 / s);
  out[2] = static_cast<int32_t>(wb * 4096 / s);
}

ZTResult ZTDTIQuantizer::initialize(float wr, float wg, float wb) {
  if (!source_ || !palette_ || source_->bitsPerPixel < 1 || source_->bitsPerPixel > 16) return ZTError::eBadParameter;
  int32_t w[3];
  integerWeights(wr, wg, wb, w);
  try {
    table_.assign(size_t{1} << source_->bitsPerPixel, 0);
  } catch (const std::bad_alloc&) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTDTIQuantizer::initialize_() unable to allocate lookup table");
    return ZTError::eNoMemory;
  }
  const int64_t wR = w[0], wG = w[1], wB = w[2];
  for (uint32_t v = 0; v < table_.size(); ++v) {
    int32_t r, g, b;
    source_->channels(v, r, g, b);
    auto sq = [](int64_t d) { return d * d; };
    int64_t best = sq(g - palette_->green[0]) * wG + sq(r - palette_->red[0]) * wR + sq(b - palette_->blue[0]) * wB;
    int32_t bestIndex = 0;
    for (int32_t j = 1; j < palette_->count; ++j) {
      const int64_t green = sq(g - palette_->green[j]) * wG;
      if (green >= best) continue;
      const int64_t d = green + sq(r - palette_->red[j]) * wR + sq(b - palette_->blue[j]) * wB;
      if (d < best) {
        best = d;
        bestIndex = j;
      }
    }
    table_[v] = static_cast<uint8_t>(bestIndex);
  }
  return ZTError::eNoError;
}

ZTQuantizer::ZTQuantizer() : destInfo_(ZTColorInfo::create256ColorPalette()) {}

ZTResult ZTQuantizer::updateColorInfo(const std::shared_ptr<ZTColorInfo>& source) {
  const QuantizerTimingScope timed(u"ZTQuantizer::updateColorInfo()");
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"ZTQuantizer::updateColorInfo()");
  if (!source) return ZTError::ePreconditionFailed;
  bits_ = source->bitsPerPixel == 16 && source->significantDepth == 15 ? 15 : source->bitsPerPixel;
  sourceInfo_ = source;
  if (bits_ == 15 || bits_ == 16) {
    redMask_ = source->redMask;
    greenMask_ = source->greenMask;
    blueMask_ = source->blueMask;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- bpp[%d] masks[%x][%x][%x]", u"ZTQuantizer::updateColorInfo()",
          bits_, redMask_, greenMask_, blueMask_);
  }
  return initialize_();
}

void ZTQuantizer::precomputeLookupTable_(const ZTColorInfo* info, std::array<uint8_t, 256>& map) const {
  if (!info || !gdi_) return;
  for (int32_t k = 0; k < 256; ++k) {
    const uint32_t c = info->colorTable[k];
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    map[k] = gdi_->lookup(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
  }
}

ZTResult ZTQuantizer::initialize_() {
  if (!gdi_) {
    gdi_.reset(new (std::nothrow) ZTGDIQuantizer(ZTPaletteFormat::fixedPalette()));
    if (!gdi_) return ZTError::eNoMemory;
  }
  ZTResult r = gdi_->initialize();
  if (r.isError()) return r;
  if (bits_ == 4 || bits_ == 8) precomputeLookupTable_(sourceInfo_.get(), indexMap_);
  if ((bits_ == 15 || bits_ == 16) && (!dti_ || dtiBits_ != bits_)) {
    auto source = std::make_shared<ZTPaletteFormat>(ZTPaletteFormat::source(bits_));
    auto palette = std::make_shared<ZTPaletteFormat>(ZTPaletteFormat::fixedPalette());
    dti_.reset(new (std::nothrow) ZTDTIQuantizer(source, palette));
    if (!dti_) return ZTError::eNoMemory;
    dtiBits_ = bits_;
    r = dti_->initialize();
    if (r.isError()) {
      dti_.reset();
      return r;
    }
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTQuantizer::initialize_()");
  return ZTError::eNoError;
}
