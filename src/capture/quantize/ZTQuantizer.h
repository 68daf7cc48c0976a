// Reduction of captured regions to the fixed 256-colour palette (ZTQuantizer, over the
// ZTGDIQuantizer and ZTDTIQuantizer lookup tables) and widening to 32 bits (ZTImageConverter).
// No dithering: every pixel maps to one index independently. One quantizer per capture thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTImage.h"

struct ZTPaletteFormat {
  int32_t bitsPerPixel = 0;
  int32_t count = 0;
  bool flag = false;
  std::array<uint8_t, 256> red{}, green{}, blue{};

  static ZTPaletteFormat fromTable(int32_t bits, const uint32_t* table);
  static ZTPaletteFormat fixedPalette();
  static ZTPaletteFormat source(int32_t bits);
  void channels(uint32_t v, int32_t& r, int32_t& g, int32_t& b) const;
};

class ZTGDIQuantizer {
 public:
  explicit ZTGDIQuantizer(const ZTPaletteFormat& palette) : palette_(palette) {}
  ZTResult initialize();
  // Index for (red5 << 10) | (green5 << 5) | blue5.
  uint8_t lookup(uint32_t i) const { return table_[i & 0x7FFF]; }
  bool ready() const { return !table_.empty(); }

 private:
  ZTPaletteFormat palette_;
  std::vector<uint8_t> table_;
};

class ZTDTIQuantizer {
 public:
  ZTDTIQuantizer(std::shared_ptr<ZTPaletteFormat> source, std::shared_ptr<ZTPaletteFormat> palette)
      : source_(std::move(source)), palette_(std::move(palette)) {}
  // Luminance weights 0.299, 0.587, 0.114 as integers out of 4096.
  ZTResult initialize(float wr = 0.299f, float wg = 0.587f, float wb = 0.114f);
  uint8_t lookup(uint32_t v) const { return v < table_.size() ? table_[v] : 0; }
  static void integerWeights(float wr, float wg, float wb, int32_t out[3]);

 private:
  std::shared_ptr<ZTPaletteFormat> source_;
  std::shared_ptr<ZTPaletteFormat> palette_;
  std::vector<uint8_t> table_;
};

class ZTQuantizer {
 public:
  ZTQuantizer();
  virtual ~ZTQuantizer() = default;
  virtual ZTResult updateColorInfo(const std::shared_ptr<ZTColorInfo>& source);
  // `dst` in/out: made when null; else 8 bits and at least rect's size.
  virtual ZTResult convertTo8Bit(const std::shared_ptr<ZTImage>& src, const ZTRect& rect,
                                 std::shared_ptr<ZTImage>& dst);

 private:
  ZTResult initialize_();
  void precomputeLookupTable_(const ZTColorInfo* info, std::array<uint8_t, 256>& map) const;
  ZTResult convert8to8_(const ZTImage* src, const ZTRect& rect, ZTImage* dst);

  std::unique_ptr<ZTGDIQuantizer> gdi_;
  std::unique_ptr<ZTDTIQuantizer> dti_;
  int32_t dtiBits_ = 0;
  int32_t bits_ = 0;
  std::array<uint8_t, 256> indexMap_{};
  uint32_t redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
  std::shared_ptr<ZTColorInfo> sourceInfo_;
  std::shared_ptr<ZTColorInfo> destInfo_;
};

class ZTImageConverter {
 public:
  // An empty rect means the whole source; `dst` is replaced unless 32-bit and large enough.
  static ZTResult convertTo32Bit(const std::shared_ptr<ZTImage>& src, const ZTRect& rect,
                                 std::shared_ptr<ZTImage>& dst, ZTPoint at);
};
