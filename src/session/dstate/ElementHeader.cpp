/*
 * Writes and reads the header in front of a packet's elements, telling its two forms apart by
 * whether the first number exceeds 12.
 */
#include "session/dstate/ElementHeader.h"

namespace comm::session::mcast::dstate {

ZTResult writeElementHeader(ZTMemWriter& writer, uint16_t version, int32_t kind, uint16_t count) {
  bool failed = false;
  if (version > kOldestElementVersion) failed = writer.writeUInt16(version).isError();
  failed = writer.writeUInt16(static_cast<uint16_t>(kind & 0xFFFF)).isError() || failed;
  failed = writer.writeUInt16(count).isError() || failed;
  return failed ? ZTError::eBadProtocol : ZTError::eNoError;
}

ZTResult readElementHeader(ZTMemReader& reader, int32_t kind, uint32_t& count, uint16_t& version) {
  count = 0;
  uint16_t first = 0;
  uint16_t readKind = 0;
  uint16_t readCount = 0;
  if (reader.readUInt16(first).isError()) return ZTError::eBadProtocol;
  // For kind 5 a version 13 packet starts 13, 5, count, while a version 12 packet starts 5, count.
  // Kinds must therefore stay at 12 or below to be readable in the older form.
  if (first > kOldestElementVersion) {
    version = first;
    if (reader.readUInt16(readKind).isError()) return ZTError::eBadProtocol;
  } else {
    version = kOldestElementVersion;
    readKind = first;
  }
  if (reader.readUInt16(readCount).isError() || readKind != static_cast<uint16_t>(kind & 0xFFFF))
    return ZTError::eBadProtocol;
  count = readCount;
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast::dstate
