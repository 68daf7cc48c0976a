#include "screenshare/host/ScreenSharingPackets.h"

#include <algorithm>
#include <limits>

#include "capture/screen/ZTDisplayInfo.h"

namespace screenpackets {
namespace {

// Fails the whole packet at the first append that cannot grow the buffer.
class Appender {
 public:
  explicit Appender(ZTByteBuffer& buffer) : buffer_(buffer) {}
  Appender& u8(uint8_t v) { return keep(buffer_.appendUInt8(v)); }
  Appender& u16(uint16_t v) { return keep(buffer_.appendUInt16(v)); }
  Appender& u32(uint32_t v) { return keep(buffer_.appendUInt32(v)); }
  Appender& u64(uint64_t v) { return keep(buffer_.appendUInt64(v)); }
  Appender& bytes(const ZTMemBlock& block) { return keep(buffer_.appendBytes(block.data(), block.size())); }
  // Palette entries go out little-endian: blue, green, red, reserved.
  Appender& u32le(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return keep(buffer_.appendBytes(b, 4));
  }
  ZTResult result(const char16_t* file, int32_t line, const char* function) const {
    return result_.isError() ? ztResultAt(result_, file, line, function) : ZTResult(ZTError::eNoError);
  }

 private:
  Appender& keep(const ZTResult& r) {
    if (!result_.isError() && r.isError()) result_ = r;
    return *this;
  }
  ZTByteBuffer& buffer_;
  ZTResult result_{ZTError::eNoError};
};

ZTResult makeBuffer(uint32_t capacity, std::shared_ptr<ZTByteBuffer>& packet) {
  packet = std::make_shared<ZTByteBuffer>(static_cast<int32_t>(capacity));
  if (packet->capacity() < capacity) {
    packet.reset();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult writeColourPart(const ZTDisplayInfo& display, int32_t mode, Appender& out) {
  const int32_t bits = display.bitsPerPixel;
  if ((mode == 1 || mode == 3) && bits > 8) {
    out.u8(32).u32(0xff0000).u32(0xff00).u32(0xff).u32(0xffffff);
    return ZTError::eNoError;
  }
  if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"Invalid _bitsPerPixel %d", bits), ZT_HERE);
  if (!display.colorInfo) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTColorInfo& colours = *display.colorInfo;
  out.u8(static_cast<uint8_t>(bits));
  if (bits <= 8) {
    for (uint32_t i = 0; i < (1u << bits); ++i) out.u32le(colours.colorTable[i]);
  } else {
    out.u32(colours.redMask).u32(colours.greenMask).u32(colours.blueMask).u32(colours.combinedMask);
  }
  return ZTError::eNoError;
}

}  // namespace

int16_t clampToInt16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

ZTResult writeDisplayInfo(const ZTDisplayInfo& display, int32_t mode, uint32_t tileWidth, uint32_t tileHeight,
                          std::shared_ptr<ZTByteBuffer>& packet) {
  packet.reset();
  if (display.monitors.size() > 255) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const uint32_t bits = display.bitsPerPixel;
  const uint32_t paletteLength = (bits == 4 || bits == 8) ? (1u << bits) * 4 : 0;
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(paletteLength + 26 + 8 * static_cast<uint32_t>(display.monitors.size()), buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kDisplayInfo).u32(static_cast<uint32_t>(display.rect.width()));
  out.u32(static_cast<uint32_t>(display.rect.height())).u8(static_cast<uint8_t>(display.monitors.size()));
  for (const ZTRect& m : display.monitors) {
    out.u16(static_cast<uint16_t>(clampToInt16(m.left))).u16(static_cast<uint16_t>(clampToInt16(m.top)));
    out.u16(static_cast<uint16_t>(clampToInt16(m.right))).u16(static_cast<uint16_t>(clampToInt16(m.bottom)));
  }
  out.u32(static_cast<uint32_t>(mode)).u32(tileWidth).u32(tileHeight);
  r = writeColourPart(display, mode, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = out.result(ZT_HERE);
  if (r.isError()) return r;
  packet = std::move(buffer);
  return ZTError::eNoError;
}

ZTResult writeTile(uint32_t column, uint32_t row, const ZTMemBlock& codecOutput,
                   std::shared_ptr<ZTByteBuffer>& packet) {
  packet.reset();
  if (column > kMaxTileIndex || row > kMaxTileIndex) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(3 + codecOutput.size(), buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kTile).u8(static_cast<uint8_t>(column)).u8(static_cast<uint8_t>(row)).bytes(codecOutput);
  r = out.result(ZT_HERE);
  if (!r.isError()) packet = std::move(buffer);
  return r;
}

ZTResult writeCursorPosition(int32_t x, int32_t y, uint8_t flags, std::shared_ptr<ZTByteBuffer>& packet) {
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(6, buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kCursorPosition).u16(static_cast<uint16_t>(clampToInt16(x)));
  out.u16(static_cast<uint16_t>(clampToInt16(y))).u8(flags);
  r = out.result(ZT_HERE);
  packet = r.isError() ? nullptr : std::move(buffer);
  return r;
}

ZTResult writeCursorShape(const ZTMemBlock& shape, std::shared_ptr<ZTByteBuffer>& packet) {
  packet.reset();
  if (shape.size() == 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(5 + shape.size(), buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kCursorShape).u32(shape.size()).bytes(shape);
  r = out.result(ZT_HERE);
  if (!r.isError()) packet = std::move(buffer);
  return r;
}

ZTResult writeRoundTripEcho(const std::map<int32_t, int64_t>& stamps, std::shared_ptr<ZTByteBuffer>& packet) {
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(1 + 12 * static_cast<uint32_t>(stamps.size()), buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kRoundTripEcho);
  for (const auto& [participant, stamp] : stamps)
    out.u32(static_cast<uint32_t>(participant)).u64(static_cast<uint64_t>(stamp));
  r = out.result(ZT_HERE);
  packet = r.isError() ? nullptr : std::move(buffer);
  return r;
}

ZTResult writeEpochReference(uint32_t reference, std::shared_ptr<ZTByteBuffer>& packet) {
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(5, buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kEpochReference).u32(reference);
  r = out.result(ZT_HERE);
  packet = r.isError() ? nullptr : std::move(buffer);
  return r;
}

ZTResult writeCompressionSettings(uint32_t quality, bool useSubsampling, bool useHeaders,
                                  std::shared_ptr<ZTByteBuffer>& packet) {
  std::shared_ptr<ZTByteBuffer> buffer;
  ZTResult r = makeBuffer(7, buffer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  Appender out(*buffer);
  out.u8(kCompressionSettings).u32(quality).u8(useSubsampling ? 1 : 0).u8(useHeaders ? 1 : 0);
  r = out.result(ZT_HERE);
  packet = r.isError() ? nullptr : std::move(buffer);
  return r;
}

}  // namespace screenpackets
