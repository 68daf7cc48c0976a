#include "capture/cursor/ZTCursorShapeInfo.h"

#include "runtime/core/ZTMemReader.h"

bool ZTCursorShapeInfo::layout(int32_t w, int32_t h, int32_t depth, int32_t& maskStride, int32_t& colorStride,
                               int32_t& description) {
  maskStride = ((w + 7) / 8 + 3) & ~3;
  switch (depth) {
    case 1: colorStride = maskStride; description = 0; break;
    case 4: colorStride = ((w + 1) / 2 + 3) & ~3; description = 64; break;
    case 8: colorStride = (w + 3) & ~3; description = 1024; break;
    case 16: colorStride = (2 * w + 3) & ~3; description = 12; break;
    case 24: colorStride = (3 * w + 3) & ~3; description = 12; break;
    case 32: colorStride = 4 * w; description = 12; break;
    default: return false;
  }
  (void)h;
  return true;
}

ZTResult ZTCursorShapeInfo::setShapeData(const std::shared_ptr<ZTCursorInfoWin32>& record) {
  if (!record || !record->shape || record->shape->size() <= 5) return ZTError::ePreconditionFailed;
  ZTMemReader reader(record->shape);
  uint8_t header[5];
  for (uint8_t& b : header) {
    ZTResult r = reader.readUInt8(b);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  width_ = header[0];
  height_ = header[1];
  hotX_ = header[2];
  hotY_ = header[3];
  depth_ = header[4];
  if (!layout(width_, height_, depth_, maskStride_, colorStride_, descriptionSize_)) {
    return ZTResult(ZTError::eBadFormat, u"unsupported cursor depth[%d] %s", static_cast<int32_t>(depth_),
                    u"ZTCursorShapeInfo::setShapeData()");
  }
  maskSize_ = maskStride_ * height_;
  colorSize_ = colorStride_ * height_;
  monochrome_ = depth_ == 1;
  if (monochrome_) descriptionSize_ = 0;
  if (reader.remaining() < static_cast<uint32_t>(colorSize_ + descriptionSize_ + maskSize_)) {
    return ZTError::eIncomplete;
  }
  return decodeBitmaps(reader);
}
