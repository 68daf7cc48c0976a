#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "codecs/jpeg/ZTJpegTables.h"

namespace {

// Bits from the source in 4,096-byte pieces. A marker or the end of the data reads as zero bits
// from then on (the end-of-image marker that closes a short scan), and is remembered.
class BitReader {
 public:
  BitReader(ZTMPCSource source, void* user) : source_(source), user_(user) {}
  uint32_t get(int count) {
    while (used_ < count) {
      buffer_ = buffer_ << 8 | next();
      used_ += 8;
    }
    used_ -= count;
    return static_cast<uint32_t>(buffer_ >> used_) & ((1u << count) - 1);
  }
  bool ended() const { return ended_; }

 private:
  uint8_t next() {
    if (ended_) return 0;
    const int byte = raw();
    if (byte < 0) return end();
    if (byte != 0xFF) return static_cast<uint8_t>(byte);
    const int stuffed = raw();
    if (stuffed != 0) return end();  // a marker: the scan is over
    return 0xFF;
  }
  uint8_t end() {
    ended_ = true;
    return 0;
  }
  int raw() {
    if (position_ == fill_) {
      const int32_t got = source_(user_, in_, sizeof(in_));
      if (got <= 0) return -1;
      fill_ = static_cast<uint32_t>(std::min<int32_t>(got, sizeof(in_)));
      position_ = 0;
    }
    return in_[position_++];
  }
  ZTMPCSource source_;
  void* user_;
  uint64_t buffer_ = 0;
  int used_ = 0;
  bool ended_ = false;
  uint32_t position_ = 0, fill_ = 0;
  uint8_t in_[4096];
};

struct DecodeComponent {
  uint8_t* plane;
  uint32_t stride;
  const uint16_t* quant;
  const jpegdct::DecodeTable* dc;
  const jpegdct::DecodeTable* ac;
  int32_t lastDc = 0;
};

// -1 for a code no table has.
int decodeSymbol(BitReader& in, const jpegdct::DecodeTable& t) {
  int32_t code = static_cast<int32_t>(in.get(1));
  int length = 1;
  while (code > t.maxcode[length]) {
    if (++length > 16) return -1;
    code = code << 1 | static_cast<int32_t>(in.get(1));
  }
  return t.values[(code + t.valoffset[length]) & 0xff];
}

inline int32_t extend(uint32_t v, int n) {
  return n == 0 ? 0 : (v < (1u << (n - 1)) ? static_cast<int32_t>(v) - static_cast<int32_t>((1u << n) - 1) : static_cast<int32_t>(v));
}

bool decodeBlock(DecodeComponent& c, uint32_t bx, uint32_t by, BitReader& in) {
  int16_t coefficients[64] = {};
  int s = decodeSymbol(in, *c.dc);
  if (s < 0 || s > 15) return false;
  c.lastDc += extend(in.get(s), s);
  coefficients[0] = static_cast<int16_t>(c.lastDc);
  for (int k = 1; k < 64; ++k) {
    const int rs = decodeSymbol(in, *c.ac);
    if (rs < 0) return false;
    const int r = rs >> 4, n = rs & 15;
    if (n == 0) {
      if (r != 15) break;
      k += 15;
      continue;
    }
    k += r;
    if (k > 63) return false;
    coefficients[jpegdct::kNatural[k]] = static_cast<int16_t>(extend(in.get(n), n));
  }
  jpegdct::inverseDct(coefficients, c.quant, c.plane + static_cast<size_t>(by) * 8 * c.stride + bx * 8, c.stride);
  return true;
}

// libjpeg's triangle-filter 2x upsampling of one chroma row pair (output rows 2y and 2y + 1).
void fancyRows(const uint8_t* plane, uint32_t stride, uint32_t rows, uint32_t width, uint32_t y, uint8_t* out0,
               uint8_t* out1) {
  const uint8_t* cur = plane + static_cast<size_t>(y) * stride;
  const uint8_t* above = plane + static_cast<size_t>(y == 0 ? 0 : y - 1) * stride;
  const uint8_t* below = plane + static_cast<size_t>(y + 1 >= rows ? rows - 1 : y + 1) * stride;
  for (int v = 0; v < 2; ++v) {
    const uint8_t* other = v == 0 ? above : below;
    uint8_t* out = v == 0 ? out0 : out1;
    if (width == 1) {
      out[0] = out[1] = static_cast<uint8_t>(((cur[0] * 3 + other[0]) * 4 + 8) >> 4);
      continue;
    }
    int32_t last = 0, thiscol = cur[0] * 3 + other[0], nextcol = cur[1] * 3 + other[1];
    *out++ = static_cast<uint8_t>((thiscol * 4 + 8) >> 4);
    *out++ = static_cast<uint8_t>((thiscol * 3 + nextcol + 7) >> 4);
    last = thiscol;
    thiscol = nextcol;
    for (uint32_t x = 2; x < width; ++x) {
      nextcol = cur[x] * 3 + other[x];
      *out++ = static_cast<uint8_t>((thiscol * 3 + last + 8) >> 4);
      *out++ = static_cast<uint8_t>((thiscol * 3 + nextcol + 7) >> 4);
      last = thiscol;
      thiscol = nextcol;
    }
    *out++ = static_cast<uint8_t>((thiscol * 3 + last + 8) >> 4);
    *out++ = static_cast<uint8_t>((thiscol * 4 + 7) >> 4);
  }
}

// Upsamples the chroma (libjpeg's triangle filter) and converts the image's pixels to RGB.
void toRgb(const ZTJpegScanSpec& spec, uint32_t pw, uint32_t cw, const std::vector<uint8_t> planes[3], uint8_t* rgb,
           uint32_t stride) {
  std::vector<uint8_t> up0, up1;
  if (!spec.fullChroma) {
    up0.resize(static_cast<size_t>(cw) * 2 * 2);
    up1.resize(up0.size());
  }
  const uint32_t chromaRows = spec.fullChroma ? spec.height : (spec.height + 1) / 2;
  const uint32_t chromaWidth = spec.fullChroma ? spec.width : (spec.width + 1) / 2;
  for (uint32_t y = 0; y < spec.height; ++y) {
    const uint8_t* cb;
    const uint8_t* cr;
    if (spec.fullChroma) {
      cb = planes[1].data() + static_cast<size_t>(y) * cw;
      cr = planes[2].data() + static_cast<size_t>(y) * cw;
    } else {
      if (y % 2 == 0) {
        fancyRows(planes[1].data(), cw, chromaRows, chromaWidth, y / 2, up0.data(), up0.data() + cw * 2);
        fancyRows(planes[2].data(), cw, chromaRows, chromaWidth, y / 2, up1.data(), up1.data() + cw * 2);
      }
      cb = up0.data() + (y % 2) * cw * 2;
      cr = up1.data() + (y % 2) * cw * 2;
    }
    const uint8_t* Y = planes[0].data() + static_cast<size_t>(y) * pw;
    uint8_t* out = rgb + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < spec.width; ++x) jpegdct::yccToRgb(Y[x], cb[x], cr[x], out + x * 3);
  }
}

}  // namespace

bool ZTJpegSkipDecoder::decode(const ZTJpegScanSpec& spec, ZTMPCSource source, void* user, uint8_t* rgb,
                               uint32_t stride) {
  const uint32_t mcu = spec.fullChroma ? 8 : 16;
  const uint32_t pw = (spec.width + mcu - 1) / mcu * mcu, ph = (spec.height + mcu - 1) / mcu * mcu;
  const uint32_t cw = spec.fullChroma ? pw : pw / 2, ch = spec.fullChroma ? ph : ph / 2;
  try {
    // Skipped blocks read as mid-grey: the caller never takes pixels from them.
    planes_[0].assign(static_cast<size_t>(pw) * ph, 128);
    planes_[1].assign(static_cast<size_t>(cw) * ch, 128);
    planes_[2].assign(static_cast<size_t>(cw) * ch, 128);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint16_t luma[64], chroma[64];
  ztJpegQualityTables(spec.quality, luma, chroma);
  jpegdct::DecodeTable dc[2], ac[2];
  for (int t = 0; t < 2; ++t) {
    jpegdct::deriveDecode(ztJpegStdDc(t), dc[t]);
    jpegdct::deriveDecode(ztJpegStdAc(t), ac[t]);
  }
  DecodeComponent comps[3] = {{planes_[0].data(), pw, luma, &dc[0], &ac[0]},
                        {planes_[1].data(), cw, chroma, &dc[1], &ac[1]},
                        {planes_[2].data(), cw, chroma, &dc[1], &ac[1]}};
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  const uint32_t ySub = spec.fullChroma ? 1 : 2;
  BitReader in(source, user);
  bool ok = true;
  for (uint32_t my = 0; my < ph / mcu && ok; ++my) {
    for (uint32_t mx = 0; mx < pw / mcu && ok; ++mx) {
      bool anyCoded = false;
      for (uint32_t j = 0; j < ySub && ok; ++j) {
        for (uint32_t i = 0; i < ySub && ok; ++i) {
          const uint32_t bx = mx * ySub + i, by = my * ySub + j;
          if (bx >= blocksW || by >= blocksH || !jpegdct::blockCoded(spec, bx, by)) continue;
          anyCoded = true;
          ok = decodeBlock(comps[0], bx, by, in);
        }
      }
      for (int c = 1; c < 3 && anyCoded && ok; ++c) ok = decodeBlock(comps[c], mx, my, in);
    }
  }
  toRgb(spec, pw, cw, planes_, rgb, stride);
  return ok && !in.ended();
}
