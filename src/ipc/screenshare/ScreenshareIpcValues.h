// The values of the screen-sharing and chat interfaces in their component-object forms.
//   - A rectangle by value (the host's): its four coordinates, left, top, right, bottom.
//   - Records as byte images in byte-length BSTRs, written and read field by field at fixed
//     offsets, little-endian (both ends are this program on one machine): a rectangle 16 bytes
//     (left, top, right, bottom), a size 8 (width, height), an input event 48 (below), a cloak
//     list 60 bytes per record in list order (null when empty). A received image of any other
//     length is refused (12505) before anything is called.
//   - An image: the imaging byte form (ZTImageUtils::writeImage); an empty image cannot be written
//     (2021), and the receiver's pointer changes only when the whole image was read.
//   - A double: its 64 bits.
//   - A list of records (chat messages): a SAFEARRAY of their XML texts, null when empty.
//
// The input event's image: 0 type, 4 key flags, 8 key code (16 bits), 12 mouse flags, 16 x, 20 y,
// 24 wheel delta (16 bits), 32 participant id, 36 and 40 zero, 44 annotation command, 45
// annotation data; the gaps are zero. A cloak record's: 0 area, 16 desktop area, 32 and 40 the two
// image references (zero bytes: no image crosses, the receiver's are empty), 48 fill colour, 52
// id, 56 enabled (0 or 1).
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "capture/cloak/ZTCloakingDevice.h"
#include "capture/image/ZTGeometry.h"
#include "capture/image/ZTImage.h"
#include "ipc/core/IpcValue.h"
#include "screenshare/host/ZTInputEvent.h"

inline constexpr uint32_t kIpcRectBytes = 16;
inline constexpr uint32_t kIpcSizeBytes = 8;
inline constexpr uint32_t kIpcInputEventBytes = 48;
inline constexpr uint32_t kIpcCloakBytes = 60;

ZTResult ipcRectToBstr(const ZTRect& rect, pal::BSTR* out);
ZTResult ipcRectFromBstr(pal::BSTR in, ZTRect& rect);
ZTResult ipcSizeToBstr(const ZTSize& size, pal::BSTR* out);
ZTResult ipcSizeFromBstr(pal::BSTR in, ZTSize& size);
ZTResult ipcInputEventToBstr(const ZTInputEvent& event, pal::BSTR* out);
ZTResult ipcInputEventFromBstr(pal::BSTR in, ZTInputEvent& event);
ZTResult ipcCloaksToBstr(const ZTCloakList& cloaks, pal::BSTR* out);
ZTResult ipcCloaksFromBstr(pal::BSTR in, ZTCloakList& cloaks);
ZTResult ipcImageToBstr(const std::shared_ptr<ZTImage>& image, pal::BSTR* out);
ZTResult ipcImageFromBstr(pal::BSTR in, std::shared_ptr<ZTImage>& image);

template <>
struct IpcArg<ZTRect> {
  static constexpr bool kOut = false;
  static constexpr size_t kComCount = 4;
  using ComList = std::tuple<int32_t, int32_t, int32_t, int32_t>;
  using Local = ZTRect;
  using Holder = ZTRect;
  static ZTResult send(const ZTRect& v, Holder& h, IpcCallContext&) {
    h = v;
    return ZTError::eNoError;
  }
  static ComList pass(Holder& h) { return ComList{h.left, h.top, h.right, h.bottom}; }
  static ZTResult take(int32_t left, int32_t top, int32_t right, int32_t bottom, Local& l, IpcCallContext&) {
    l = ZTRect{left, top, right, bottom};
    return ZTError::eNoError;
  }
};

// A record in, as its image: To and From are its translators.
template <class T, ZTResult (*To)(const T&, pal::BSTR*), ZTResult (*From)(pal::BSTR, T&)>
struct IpcImageIn {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = T;
  using Holder = IpcBstr;
  static ZTResult send(const T& v, Holder& h, IpcCallContext&) { return To(v, h.out()); }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return From(c, l); }
};

template <> struct IpcArg<const ZTRect&> : IpcImageIn<ZTRect, ipcRectToBstr, ipcRectFromBstr> {};
template <> struct IpcArg<const ZTSize&> : IpcImageIn<ZTSize, ipcSizeToBstr, ipcSizeFromBstr> {};
template <>
struct IpcArg<const ZTInputEvent&> : IpcImageIn<ZTInputEvent, ipcInputEventToBstr, ipcInputEventFromBstr> {};
template <> struct IpcArg<const ZTCloakList&> : IpcImageIn<ZTCloakList, ipcCloaksToBstr, ipcCloaksFromBstr> {};

// A rectangle out: the adapter sends the implementation's rectangle whatever it answered (zero
// when it wrote none), and the caller's takes it whatever the code.
template <>
struct IpcArg<ZTRect&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = ZTRect;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, ZTRect& v, IpcCallContext&) { return ipcRectFromBstr(h.get(), v); }
  static ZTResult give(Local& l, Com c, IpcCallContext&) { return ipcRectToBstr(l, c); }
};

// An image out: written whatever the implementation answered, so that a success without an image
// becomes 12504 on the serving side and never reaches the caller as a success.
template <>
struct IpcArg<std::shared_ptr<ZTImage>&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = std::shared_ptr<ZTImage>;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, std::shared_ptr<ZTImage>& v, IpcCallContext&) {
    return ipcImageFromBstr(h.get(), v);
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) { return ipcImageToBstr(l, c); }
};

template <>
struct IpcArg<double> {
  static constexpr bool kOut = false;
  using Com = int64_t;
  using Local = double;
  using Holder = int64_t;
  static ZTResult send(double v, Holder& h, IpcCallContext&) {
    h = std::bit_cast<int64_t>(v);
    return ZTError::eNoError;
  }
  static Com pass(Holder& h) { return h; }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    l = std::bit_cast<double>(c);
    return ZTError::eNoError;
  }
};

template <>
struct IpcArg<double&> {
  static constexpr bool kOut = true;
  using Com = int64_t*;
  using Local = double;
  using Holder = int64_t;
  static Com pass(Holder& h) { return &h; }
  static ZTResult receive(Holder& h, double& v, IpcCallContext&) {
    v = std::bit_cast<double>(h);
    return ZTError::eNoError;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    *c = std::bit_cast<int64_t>(l);
    return ZTError::eNoError;
  }
};

template <>
struct IpcArg<const std::vector<ZTContainer>&> {
  static constexpr bool kOut = false;
  using Com = pal::SAFEARRAY*;
  using Local = std::vector<ZTContainer>;
  using Holder = IpcSafeArrayHolder;
  static ZTResult send(const std::vector<ZTContainer>& v, Holder& h, IpcCallContext&);
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&);
};
