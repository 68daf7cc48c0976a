#include "processes/payload/MSharedObj.h"

#include <zlib.h>

#include <string>
#include <vector>

#include "runtime/core/ZTUtf8.h"

namespace {

constexpr const char16_t* kNameMember = u"_name";
constexpr const char16_t* kTimestampMember = u"_timestamp";
constexpr uint32_t kHeader = 8;

void putBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

uint32_t getBigEndian(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// The UTF-8 form of the text with its terminating zero.
std::vector<char> utf8WithZero(const ZTString& text) {
  const uint32_t size = ztUtf8Length(text.c_str(), true);
  std::vector<char> out(size);
  ztWideToUtf8(out.data(), text.c_str(), size, true);
  return out;
}

}  // namespace

MSharedObj::MSharedObj(const ZTString& name, int32_t owner, MSharedSpace* space)
    : owner(owner), space(space), name(name) {}

MSharedObj::MSharedObj(const MSharedObj& other)
    : ZTContainer(other),
      owner(other.owner),
      space(other.space),
      name(other.name),
      timestamp(other.timestamp),
      filingValue(other.filingValue),
      objectNumber(other.objectNumber) {}

ZTResult MSharedObj::setName(const ZTString& newName) {
  name = newName;
  return ZTError::eNoError;
}

ZTResult MSharedObj::writePacket(ZTMemBlock& packet) const {
  ZTContainer transfer(*this);
  ZTResult r = transfer.setString(kNameMember, name);
  if (!r.isError()) r = transfer.setInt64(kTimestampMember, timestamp);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString text;
  const int32_t written = transfer.toXML(text);
  if (written != ZTError::eNoError) return ztErrorAt(written, ZT_HERE);
  const std::vector<char> plain = utf8WithZero(text);
  // A buffer of compressBound bytes always takes the stream, also for text that does not shrink.
  uLongf compressedSize = compressBound(static_cast<uLong>(plain.size()));
  std::vector<uint8_t> compressed(compressedSize);
  const int z = compress2(compressed.data(), &compressedSize, reinterpret_cast<const Bytef*>(plain.data()),
                          static_cast<uLong>(plain.size()), 9);
  if (z != Z_OK) return ztErrorAt(ZTError::eSomeError, u"compression error", ZT_HERE);
  r = packet.resize(kHeader + static_cast<uint32_t>(compressedSize));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  putBigEndian(packet.data(), static_cast<uint32_t>(plain.size()));
  putBigEndian(packet.data() + 4, static_cast<uint32_t>(compressedSize));
  std::copy(compressed.begin(), compressed.begin() + static_cast<long>(compressedSize), packet.data() + kHeader);
  return ZTError::eNoError;
}

ZTResult MSharedObj::readPacket(const uint8_t* data, uint32_t size) {
  if (!data || size < kHeader) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  const uint32_t textSize = getBigEndian(data);
  const uint32_t compressedSize = getBigEndian(data + 4);
  if (textSize == 0 || textSize > kMaxPacketText || compressedSize > size - kHeader)
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  std::vector<char> plain(textSize);
  uLongf inflated = textSize;
  const int z = uncompress(reinterpret_cast<Bytef*>(plain.data()), &inflated, data + kHeader, compressedSize);
  if (z != Z_OK || inflated != textSize) return ztErrorAt(ZTError::eBadFormat, u"decompression error", ZT_HERE);
  plain.back() = '\0';  // the text ends at its zero whatever the stream held there
  const uint32_t units = ztUtf8ToWide(nullptr, plain.data(), 0, true);
  std::u16string wide(units, u'\0');
  ztUtf8ToWide(wide.data(), plain.data(), units, true);
  ZTResult r = fromXML(wide.c_str(), -1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString received;
  if (!getString(kNameMember, received).isError()) setName(received);
  int64_t stamp = 0;
  if (!getInt64(kTimestampMember, stamp).isError()) timestamp = stamp;
  removeMember(kNameMember);
  removeMember(kTimestampMember);
  return ZTError::eNoError;
}
