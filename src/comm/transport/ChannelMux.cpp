/*
 * Converts between the 64-bit link id and the 8-byte header that carries it. Outgoing packets get
 * a header split from their link id; incoming ones have it popped and turned back into an id,
 * singly or a train at a time.
 */
#include "comm/transport/ChannelMux.h"

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

// The field order must match read, writeFixed and readFixed; number is not written once author has
// failed.
ZTResult ChannelMuxHeader::write(ZTMemWriter& writer) const {
  ZTResult result = writer.writeUInt32(author);
  return result.isError() ? result : writer.writeUInt32(number);
}

ZTResult ChannelMuxHeader::read(ZTMemReader& reader) {
  ZTResult result = reader.readUInt32(author);
  return result.isError() ? result : reader.readUInt32(number);
}

TVQ_HOT_PATH int64_t ChannelMuxHeader::linkId() const {
  // The cast through int32_t does the sign extension: 7 stays 7, while 0x80000001 becomes
  // 0xFFFFFFFF80000001.
  const auto extended = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(number)));
  return static_cast<int64_t>((uint64_t{author} << 32) | extended);
}

namespace {
// Splits the id by truncation: 0x0000000500000007 gives author 5, number 7.
ChannelMuxHeader headerOf(int64_t linkId) {
  const auto id = static_cast<uint64_t>(linkId);
  return ChannelMuxHeader(static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id));
}
}  // namespace

TVQ_HOT_PATH ZTResultCode ChannelMux::addHeader(int64_t linkId, stack::StackPacket& packet) {
  return headerAdded(packet.pushFixedCode(headerOf(linkId)));
}

TVQ_HOT_PATH size_t ChannelMux::addHeaders(int64_t linkId, stack::PacketTrain& train, size_t at, size_t end,
                                     size_t kept) {
  return headersOn(headerOf(linkId), train, at, end, kept);
}

TVQ_HOT_PATH ZTResultCode ChannelMux::processHeader(stack::StackPacket& packet, int64_t& linkId) {
  ChannelMuxHeader header;
  const ZTResultCode code = packet.popFixedCode(header);
  // On failure linkId is left as the caller had it.
  if (code > ZTError::eNoError) {
    logging::logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_processHeader: error popping packet header");
    return code;
  }
  linkId = header.linkId();
  return ZTError::eNoError;
}

TVQ_HOT_PATH size_t ChannelMux::processHeaders(stack::PacketTrain& train, TrainLinks& links) {
  return linksOf<ChannelMuxHeader>(train, links, [](const ChannelMuxHeader& header) { return header.linkId(); });
}

}  // namespace comm::transport
