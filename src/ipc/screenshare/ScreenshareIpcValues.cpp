#include "ipc/screenshare/ScreenshareIpcValues.h"

#include <cstring>

#include "capture/image/ZTImageUtils.h"
#include "ipc/core/RpcComContainerTranslators.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

// Little-endian fields of a record image.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}
uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
int32_t getInt(const uint8_t* at) { return static_cast<int32_t>(get32(at)); }

void putRect(uint8_t* at, const ZTRect& r) {
  put32(at, static_cast<uint32_t>(r.left));
  put32(at + 4, static_cast<uint32_t>(r.top));
  put32(at + 8, static_cast<uint32_t>(r.right));
  put32(at + 12, static_cast<uint32_t>(r.bottom));
}
ZTRect getRect(const uint8_t* at) { return ZTRect{getInt(at), getInt(at + 4), getInt(at + 8), getInt(at + 12)}; }

// A zero-filled byte-length BSTR of `length` bytes, filled by `fill`.
template <class Fill>
ZTResult image(uint32_t length, Fill fill, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  std::vector<uint8_t> bytes(length, 0);
  fill(bytes.data());
  const ZTResult r = RpcComTranslators::toBstrBuffer(bytes.data(), length, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// The bytes of a received image of exactly `length` bytes; 12505 for any other length.
const uint8_t* exactly(pal::BSTR in, uint32_t length) {
  if (!in || pal::sysStringByteLen(in) != length) return nullptr;
  return reinterpret_cast<const uint8_t*>(in);
}

}  // namespace

ZTResult ipcRectToBstr(const ZTRect& rect, pal::BSTR* out) {
  return image(kIpcRectBytes, [&](uint8_t* at) { putRect(at, rect); }, out);
}

ZTResult ipcRectFromBstr(pal::BSTR in, ZTRect& rect) {
  const uint8_t* at = exactly(in, kIpcRectBytes);
  if (!at) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  rect = getRect(at);
  return ZTError::eNoError;
}

ZTResult ipcSizeToBstr(const ZTSize& size, pal::BSTR* out) {
  return image(
      kIpcSizeBytes,
      [&](uint8_t* at) {
        put32(at, static_cast<uint32_t>(size.width));
        put32(at + 4, static_cast<uint32_t>(size.height));
      },
      out);
}

ZTResult ipcSizeFromBstr(pal::BSTR in, ZTSize& size) {
  const uint8_t* at = exactly(in, kIpcSizeBytes);
  if (!at) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  size = ZTSize{getInt(at), getInt(at + 4)};
  return ZTError::eNoError;
}

ZTResult ipcInputEventToBstr(const ZTInputEvent& e, pal::BSTR* out) {
  return image(
      kIpcInputEventBytes,
      [&](uint8_t* at) {
        put32(at, static_cast<uint32_t>(e._eventType));
        put32(at + 4, e.keyFlags);
        put16(at + 8, e.keyCode);
        put32(at + 12, e.mouseFlags);
        put32(at + 16, static_cast<uint32_t>(e.x));
        put32(at + 20, static_cast<uint32_t>(e.y));
        put16(at + 24, static_cast<uint16_t>(e.wheelDelta));
        put32(at + 32, static_cast<uint32_t>(e.participantId));
        at[44] = e.annotationCommand;
        at[45] = e.annotationData;
      },
      out);
}

ZTResult ipcInputEventFromBstr(pal::BSTR in, ZTInputEvent& e) {
  const uint8_t* at = exactly(in, kIpcInputEventBytes);
  if (!at) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  e = ZTInputEvent{};
  e._eventType = getInt(at);
  e.keyFlags = get32(at + 4);
  e.keyCode = get16(at + 8);
  e.mouseFlags = get32(at + 12);
  e.x = getInt(at + 16);
  e.y = getInt(at + 20);
  e.wheelDelta = static_cast<int16_t>(get16(at + 24));
  e.participantId = getInt(at + 32);
  e.annotationCommand = at[44];
  e.annotationData = at[45];
  return ZTError::eNoError;
}

ZTResult ipcCloaksToBstr(const ZTCloakList& cloaks, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (cloaks.empty()) return ZTError::eNoError;
  if (cloaks.size() > pal::kMaxBstrBytes / kIpcCloakBytes)
    return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  const auto length = static_cast<uint32_t>(cloaks.size() * kIpcCloakBytes);
  return image(
      length,
      [&](uint8_t* at) {
        for (const ZTCloakInfo& c : cloaks) {
          putRect(at, c.area);
          putRect(at + 16, c.desktopArea);
          // 32 and 40: the image references stay zero.
          put32(at + 48, c.fillColor);
          put32(at + 52, c.id);
          put32(at + 56, c.enabled ? 1 : 0);
          at += kIpcCloakBytes;
        }
      },
      out);
}

ZTResult ipcCloaksFromBstr(pal::BSTR in, ZTCloakList& cloaks) {
  cloaks.clear();
  if (!in) return ZTError::eNoError;
  const uint32_t length = pal::sysStringByteLen(in);
  if (length % kIpcCloakBytes != 0) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  const auto* at = reinterpret_cast<const uint8_t*>(in);
  try {
    for (uint32_t i = 0; i < length / kIpcCloakBytes; ++i, at += kIpcCloakBytes) {
      ZTCloakInfo c;
      c.area = getRect(at);
      c.desktopArea = getRect(at + 16);
      c.fillColor = get32(at + 48);
      c.id = get32(at + 52);
      c.enabled = get32(at + 56) != 0;
      cloaks.push_back(std::move(c));
    }
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult ipcImageToBstr(const std::shared_ptr<ZTImage>& image, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  ZTResult r = ZTImageUtils::writeImage(image.get(), writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = RpcComTranslators::toBstrBuffer(block.data(), writer.position(), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ipcImageFromBstr(pal::BSTR in, std::shared_ptr<ZTImage>& image) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTResult r = RpcComTranslators::fromBstrBuffer(in, *block);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(block)};
  std::shared_ptr<ZTImage> read;
  r = ZTImageUtils::readImage(reader, read);
  if (r.isError() || !read) return r.isError() ? ztResultAt(r, ZT_HERE) : ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  image = std::move(read);
  return ZTError::eNoError;
}

ZTResult IpcArg<const std::vector<ZTContainer>&>::send(const std::vector<ZTContainer>& v, Holder& h,
                                                       IpcCallContext&) {
  const ZTResult r = RpcComContainerTranslators::containerVectorToSafeArray(v, h.out());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult IpcArg<const std::vector<ZTContainer>&>::take(Com c, Local& l, IpcCallContext&) {
  const ZTResult r = RpcComContainerTranslators::safeArrayToContainerVector(c, l);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
