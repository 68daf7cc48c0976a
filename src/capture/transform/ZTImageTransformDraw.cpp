// The two drawing paths of ZTImageTransform: the separable resampler and the one-to-one copy.
#include <algorithm>
#include <cstring>
#include <new>

#include "capture/image/ZTImageUtils.h"
#include "capture/transform/ZTImageTransform.h"
#include "runtime/core/ZTLog.h"

namespace {

inline uint8_t clampSum(int32_t sum) {
  if (sum < 0) return 0;
  return sum >= 0x800000 ? 255 : static_cast<uint8_t>(sum >> 15);
}

// Offsets of each entry (its first index) in a weight table.
std::vector<size_t> entryOffsets(const std::vector<int16_t>& w) {
  std::vector<size_t> at;
  for (size_t i = 1; i + 1 < w.size();) {
    at.push_back(i);
    i += 2 + static_cast<size_t>(w[i + 1] - w[i] + 1);
  }
  return at;
}

void clearRect(ZTImage* d, const ZTRect& r) {
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* p = d->getPixelAddress(r.left, y);
    if (p) std::memset(p, 0, static_cast<size_t>(r.width()) * d->getBytesPerPixel());
  }
}

// Destination pixel (j along the pass, k the pass) for each rotation.
uint8_t* destPixel(ZTImage* d, const ZTRect& r, int32_t rotation, int32_t j, int32_t k) {
  switch (rotation) {
    case 1: return d->getPixelAddress(r.right - 1 - k, r.top + j);
    case 2: return d->getPixelAddress(r.left + k, r.bottom - 1 - j);
    default: return d->getPixelAddress(r.left + j, r.top + k);
  }
}

inline uint8_t dimmed(uint8_t c, bool dim) { return dim ? static_cast<uint8_t>((c >> 1) + (c >> 3)) : c; }

// One source row through the horizontal weights into a ring slot of m blue, green, red triples.
void resampleRow(const uint8_t* row, int32_t bits, int32_t bpp, const ZTColorInfo* info, const std::vector<int16_t>& hw,
                 const std::vector<size_t>& hAt, int32_t m, uint8_t* slot) {
  for (int32_t j = 0; j < m && j < static_cast<int32_t>(hAt.size()); ++j) {
    const int32_t f = hw[hAt[j]], l = hw[hAt[j] + 1];
    int32_t acc[3] = {0, 0, 0};
    for (int32_t x = f; x <= l; ++x) {
      const int32_t w = hw[hAt[j] + 2 + (x - f)];
      const uint8_t* p = row + x * bpp;
      const uint32_t v =
          bits == 8 ? info->colorTable[*p] : (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16));
      acc[0] += w * static_cast<int32_t>(v & 0xFF);
      acc[1] += w * static_cast<int32_t>((v >> 8) & 0xFF);
      acc[2] += w * static_cast<int32_t>((v >> 16) & 0xFF);
    }
    for (int32_t c = 0; c < 3; ++c) slot[j * 3 + c] = clampSum(acc[c]);
  }
}

}  // namespace

ZTResult ZTImageTransform::draw(ZTImage* d, const ZTImage* s, const ZTRect& dstRect, ZTPoint o) {
  if (!d || !s) return ZTError::eBadParameter;
  const int32_t sb = s->getBitsPerPixel(), db = d->getBitsPerPixel();
  if ((sb != 8 && sb != 24 && sb != 32) || (db != 24 && db != 32)) return ZTError::eBadParameter;
  const ZTRect r =
      ZTRect::intersection(dstRect, {0, 0, transform_->getDisplayWidth(), transform_->getDisplayHeight()});
  if (r.isEmpty()) return ZTError::eNoError;
  if (s->getWidth() == 0 || s->getHeight() == 0) {
    clearRect(d, r);
    return ZTError::eNoError;
  }
  const int32_t rot = transform_->getRotation();
  const int32_t n = rot == 0 ? r.height() : r.width();
  const int32_t m = rot == 0 ? r.width() : r.height();
  double sx = rot == 1 ? r.right - 0.5 : r.left + 0.5;
  double sy = rot == 2 ? r.bottom - 0.5 : r.top + 0.5;
  transform_->displayToSource(sx, sy);
  sx -= o.x;
  sy -= o.y;
  std::vector<int16_t> hw, vw;
  ZTResult res = ComputeWeights(hw, 0, s->getWidth() - 1, sx, m, transform_->getScale());
  if (res.isError()) return ztResultAt(res, ZT_HERE);
  res = ComputeWeights(vw, 0, s->getHeight() - 1, sy, n, transform_->getScale());
  if (res.isError()) return ztResultAt(res, ZT_HERE);
  if (hw.size() < 2 || vw.size() < 2) return ZTError::eNoError;
  const ZTColorInfo* info = s->getColorInfo().get();
  if (sb == 8 && !info) return ZTError::eBadParameter;
  const int32_t taps = std::max<int32_t>(1, vw[0]);
  std::vector<uint8_t> ring;
  try {
    ring.resize(static_cast<size_t>(taps) * m * 3);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  const std::vector<size_t> hAt = entryOffsets(hw), vAt = entryOffsets(vw);
  int32_t nextRow = 0;
  for (int32_t k = 0; k < n && k < static_cast<int32_t>(vAt.size()); ++k) {
    const int32_t first = vw[vAt[k]], last = vw[vAt[k] + 1];
    nextRow = std::max(nextRow, first);
    for (; nextRow <= last; ++nextRow) {
      const uint8_t* row = s->getScanLine(nextRow);
      if (!row) return ZTError::eNullPointer;
      resampleRow(row, sb, s->getBytesPerPixel(), info, hw, hAt, m, ring.data() + static_cast<size_t>(nextRow % taps) * m * 3);
    }
    for (int32_t j = 0; j < m; ++j) {
      int32_t acc[3] = {0, 0, 0};
      for (int32_t y = first; y <= last; ++y) {
        const int32_t w = vw[vAt[k] + 2 + (y - first)];
        const uint8_t* b = ring.data() + static_cast<size_t>(y % taps) * m * 3 + j * 3;
        for (int32_t c = 0; c < 3; ++c) acc[c] += w * b[c];
      }
      uint8_t* px = destPixel(d, r, rot, j, k);
      if (!px) return ZTResult(ZTError::eNullPointer, u"resampleY -- dstPxl = NULL");
      for (int32_t c = 0; c < 3; ++c) px[c] = clampSum(acc[c]);
    }
  }
  return ZTError::eNoError;
}

ZTResult ZTImageTransform::drawOneToOne(ZTImage* d, const ZTImage* s, const ZTRect& dstRect, ZTPoint o) {
  const char16_t* where = u"ZTImageTransform::drawOneToOne()";
  if (!d || !s) return ZTError::eBadParameter;
  const ZTRect r =
      ZTRect::intersection(dstRect, {0, 0, transform_->getDisplayWidth(), transform_->getDisplayHeight()});
  if (r.isEmpty()) return ZTError::eNoError;
  ZTRect extent{0, 0, transform_->getSourceWidth(), transform_->getSourceHeight()};
  transform_->sourceRectToDisplay(extent);
  const ZTRect covered = ZTRect::intersection(r, extent);
  const int32_t sb = s->getBitsPerPixel(), db = d->getBitsPerPixel();
  const ZTColorInfo* info = s->getColorInfo().get();
  if (sb == 8 && !info) return ZTResult(ZTError::eBadParameter, u"color info NULL >> %s", where);
  if (sb != 8 && sb != 24 && sb != 32) {
    return ZTResult(ZTError::eBadFormat, u"%s ### bad source image bpp[%d]", where, sb);
  }
  if (db != 24 && db != 32) return ZTResult(ZTError::eBadFormat, u"%s ### unsupported dst image format[%d]", where, db);
  const int32_t rot = transform_->getRotation();
  const int32_t sx = transform_->getScrollX(), sy = transform_->getScrollY();
  auto sourceOf = [&](int32_t x, int32_t y, int32_t& u, int32_t& v) {
    switch (rot) {
      case 1:
        u = sy + y - o.x;
        v = transform_->getSourceHeight() - o.y - sx - 1 - x;
        break;
      case 2:
        u = transform_->getSourceWidth() - o.x - sy - 1 - y;
        v = sx + x - o.y;
        break;
      default:
        u = x + sx - o.x;
        v = y + sy - o.y;
    }
  };
  if (!covered.isEmpty()) {
    if (rot == 0) {
      ZTResult c = ZTImageUtils::checkRegion(s, covered.left + sx - o.x, covered.top + sy - o.y, covered.width(),
                                             covered.height(), where);
      if (c.isError()) return c;
    }
    for (int32_t y = covered.top; y < covered.bottom; ++y) {
      for (int32_t x = covered.left; x < covered.right; ++x) {
        int32_t u, v;
        sourceOf(x, y, u, v);
        const uint8_t* sp = s->getPixelAddress(u, v);
        uint8_t* dp = d->getPixelAddress(x, y);
        if (!sp || !dp) return ZTError::eNullPointer;
        uint8_t bgr[3];
        if (sb == 8) {
          const uint32_t e = info->colorTable[*sp];
          bgr[0] = static_cast<uint8_t>(e);
          bgr[1] = static_cast<uint8_t>(e >> 8);
          bgr[2] = static_cast<uint8_t>(e >> 16);
          if (db == 32 && !dim_) dp[3] = static_cast<uint8_t>(e >> 24);
        } else {
          std::memcpy(bgr, sp, 3);
          if (db == 32 && sb == 32 && !dim_) dp[3] = sp[3];
        }
        for (int32_t c = 0; c < 3; ++c) dp[c] = dimmed(bgr[c], dim_);
      }
    }
  }
  ZTRect parts[4];
  const int32_t count = covered.isEmpty() ? 1 : r.subtract(covered, parts);
  if (covered.isEmpty()) parts[0] = r;
  for (int32_t i = 0; i < count; ++i) clearRect(d, parts[i]);
  return ZTError::eNoError;
}
