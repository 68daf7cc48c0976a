#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "codecs/jpeg/ZTJpegTables.h"

namespace {

// Bits to the sink through a 4,096-byte buffer, with 0xFF stuffed by 0x00 as the scan wants.
class BitWriter {
 public:
  BitWriter(ZTMPCSink sink, void* user) : sink_(sink), user_(user) {}
  void put(uint32_t bits, int count) {
    buffer_ = buffer_ << count | (bits & ((1u << count) - 1));
    used_ += count;
    while (used_ >= 8) {
      const auto byte = static_cast<uint8_t>(buffer_ >> (used_ - 8));
      used_ -= 8;
      emit(byte);
      if (byte == 0xFF) emit(0);
    }
  }
  // libjpeg's end of scan: seven one bits, of which only a completed byte is kept.
  bool finish() {
    put(0x7F, 7);
    used_ = 0;
    if (fill_ && sink_(user_, out_, static_cast<int32_t>(fill_)) != static_cast<int32_t>(fill_)) ok_ = false;
    fill_ = 0;
    return ok_;
  }

 private:
  void emit(uint8_t byte) {
    out_[fill_++] = byte;
    if (fill_ == sizeof(out_)) {
      if (sink_(user_, out_, sizeof(out_)) != static_cast<int32_t>(sizeof(out_))) ok_ = false;
      fill_ = 0;
    }
  }
  ZTMPCSink sink_;
  void* user_;
  uint64_t buffer_ = 0;
  int used_ = 0;
  uint32_t fill_ = 0;
  bool ok_ = true;
  uint8_t out_[4096];
};

struct EncodeComponent {
  const uint8_t* plane;
  uint32_t stride;
  const uint16_t* quant;
  const jpegdct::EncodeTable* dc;
  const jpegdct::EncodeTable* ac;
  int32_t lastDc = 0;
};

inline int bitCount(int32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<uint32_t>(v < 0 ? -v : v)); }

void codeBlock(EncodeComponent& c, uint32_t bx, uint32_t by, BitWriter& out) {
  int32_t coefficients[64];
  jpegdct::forwardDct(c.plane + static_cast<size_t>(by) * 8 * c.stride + bx * 8, c.stride, coefficients);
  int32_t q[64];
  for (int i = 0; i < 64; ++i) {
    const int32_t divisor = c.quant[i] << 3;
    const int32_t t = coefficients[i];
    q[i] = t < 0 ? -((-t + (divisor >> 1)) / divisor) : (t + (divisor >> 1)) / divisor;
  }
  const int32_t diff = q[0] - c.lastDc;
  c.lastDc = q[0];
  int n = bitCount(diff);
  out.put(c.dc->code[n], c.dc->size[n]);
  if (n) out.put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), n);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t v = q[jpegdct::kNatural[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) out.put(c.ac->code[0xF0], c.ac->size[0xF0]);
    n = bitCount(v);
    const int symbol = run << 4 | n;
    out.put(c.ac->code[symbol], c.ac->size[symbol]);
    out.put(static_cast<uint32_t>(v < 0 ? v - 1 : v), n);
    run = 0;
  }
  if (run > 0) out.put(c.ac->code[0], c.ac->size[0]);
}

}  // namespace

namespace {

// The three component planes, padded to whole MCUs with libjpeg's edge replication: right and
// bottom edges of the input repeated; for 2 x 2 sampling the input rows paired (the last one
// repeated for an odd height), box-downsampled, and the last chroma row repeated.
void buildPlanes(const ZTJpegScanSpec& spec, const uint8_t* rgb, uint32_t stride, uint32_t pw, uint32_t ph,
                 uint32_t cw, uint32_t ch, std::vector<uint8_t> planes[3]) {
  std::vector<uint8_t> cbFull, crFull;
  if (!spec.fullChroma) {
    cbFull.resize(static_cast<size_t>(pw) * 2);
    crFull.resize(static_cast<size_t>(pw) * 2);
  }
  const uint32_t realRows = spec.fullChroma ? spec.height : (spec.height + 1) / 2 * 2;
  for (uint32_t y = 0; y < ph; ++y) {
    const uint8_t* row = rgb + static_cast<size_t>(std::min(y, spec.height - 1)) * stride;
    for (uint32_t x = 0; x < pw; ++x) {
      const uint8_t* p = row + std::min(x, spec.width - 1) * 3;
      uint8_t Y, cb, cr;
      jpegdct::rgbToYcc(p[0], p[1], p[2], Y, cb, cr);
      planes[0][static_cast<size_t>(y) * pw + x] = Y;
      if (spec.fullChroma) {
        planes[1][static_cast<size_t>(y) * cw + x] = cb;
        planes[2][static_cast<size_t>(y) * cw + x] = cr;
      } else if (y < realRows) {
        cbFull[(y % 2) * pw + x] = cb;
        crFull[(y % 2) * pw + x] = cr;
      }
    }
    // libjpeg's alternating rounding bias, for each completed row pair.
    if (!spec.fullChroma && y % 2 == 1 && y < realRows) {
      for (int c = 0; c < 2; ++c) {
        const uint8_t* a = c ? crFull.data() : cbFull.data();
        uint8_t* out = planes[1 + c].data() + static_cast<size_t>(y / 2) * cw;
        int bias = 1;
        for (uint32_t x = 0; x < cw; ++x, bias ^= 3) {
          out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + a[pw + 2 * x] + a[pw + 2 * x + 1] + bias) >> 2);
        }
      }
    }
  }
  if (spec.fullChroma) return;
  for (uint32_t y = realRows / 2; y < ch; ++y) {
    for (int c = 1; c < 3; ++c) {
      std::memcpy(planes[c].data() + static_cast<size_t>(y) * cw,
                  planes[c].data() + static_cast<size_t>(realRows / 2 - 1) * cw, cw);
    }
  }
}

}  // namespace

bool ZTJpegSkipEncoder::encode(const ZTJpegScanSpec& spec, const uint8_t* rgb, uint32_t stride, ZTMPCSink sink,
                               void* user) {
  const uint32_t mcu = spec.fullChroma ? 8 : 16;
  const uint32_t pw = (spec.width + mcu - 1) / mcu * mcu, ph = (spec.height + mcu - 1) / mcu * mcu;
  const uint32_t cw = spec.fullChroma ? pw : pw / 2, ch = spec.fullChroma ? ph : ph / 2;
  try {
    planes_[0].resize(static_cast<size_t>(pw) * ph);
    planes_[1].resize(static_cast<size_t>(cw) * ch);
    planes_[2].resize(static_cast<size_t>(cw) * ch);
  } catch (const std::bad_alloc&) {
    return false;
  }
  buildPlanes(spec, rgb, stride, pw, ph, cw, ch, planes_);
  uint16_t luma[64], chroma[64];
  ztJpegQualityTables(spec.quality, luma, chroma);
  jpegdct::EncodeTable dc[2], ac[2];
  for (int t = 0; t < 2; ++t) {
    jpegdct::deriveEncode(ztJpegStdDc(t), dc[t]);
    jpegdct::deriveEncode(ztJpegStdAc(t), ac[t]);
  }
  EncodeComponent comps[3] = {{planes_[0].data(), pw, luma, &dc[0], &ac[0]},
                        {planes_[1].data(), cw, chroma, &dc[1], &ac[1]},
                        {planes_[2].data(), cw, chroma, &dc[1], &ac[1]}};
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  const uint32_t ySub = spec.fullChroma ? 1 : 2;
  BitWriter out(sink, user);
  for (uint32_t my = 0; my < ph / mcu; ++my) {
    for (uint32_t mx = 0; mx < pw / mcu; ++mx) {
      bool anyCoded = false;
      for (uint32_t j = 0; j < ySub; ++j) {
        for (uint32_t i = 0; i < ySub; ++i) {
          const uint32_t bx = mx * ySub + i, by = my * ySub + j;
          if (bx >= blocksW || by >= blocksH || !jpegdct::blockCoded(spec, bx, by)) continue;
          anyCoded = true;
          codeBlock(comps[0], bx, by, out);
        }
      }
      if (!anyCoded) continue;
      for (int c = 1; c < 3; ++c) codeBlock(comps[c], mx, my, out);
    }
  }
  return out.finish();
}
