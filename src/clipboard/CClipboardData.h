// CClipboardData: the record in which clipboard text travels between the participants. One member,
// "ClipboardTextData", a byte block: zlib's compress() (default level) of the text in the byte-stream
// form, a 4-byte big-endian count that includes the terminator, the runtime's UTF-8 and one zero
// byte.
//
// The text containers on either side carry the text as "ClipboardText" (string).
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

inline constexpr const char16_t* kClipboardTextMember = u"ClipboardText";
inline constexpr const char16_t* kClipboardTextDataMember = u"ClipboardTextData";

class CClipboardData : public ZTContainer {
 public:
  // A local text longer than this many UTF-16 units is cut to it before it is encoded.
  static constexpr int32_t kMaxTextUnits = 163840;
  // The most that decoding inflates a record to: the longest text in the runtime's UTF-8 (three
  // bytes per unit at most) with its count and terminator, with room to spare. A record that
  // inflates further is refused, so that a small hostile record cannot claim gigabytes.
  static constexpr uint32_t kMaxInflatedBytes = 1u << 20;

  CClipboardData() = default;
  explicit CClipboardData(const ZTContainer& other) : ZTContainer(other) {}

  // The text cut to kMaxTextUnits; a surrogate pair that the cut would split is dropped whole.
  static ZTString limitText(const ZTString& text);

  // Sets "ClipboardTextData" from the text container's "ClipboardText". 2004 out of memory, 2020
  // for another zlib failure.
  ZTResult encode(const ZTContainer& textContainer);
  // The text container of the record's text. 2017 for bytes that are not zlib data, 2004 out of
  // memory or past kMaxInflatedBytes, 2020 for another zlib failure; `textContainer` is then empty.
  ZTResult decode(ZTContainer& textContainer) const;

  // The in-place steps of encode and decode.
  static ZTResult compressBlock(ZTMemBlock& block);
  static ZTResult uncompressBlock(ZTMemBlock& block);
};
