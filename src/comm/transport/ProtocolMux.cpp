/*
 * Puts a one-byte protocol number in front of packets going down and turns it back into a link id
 * on packets coming up. One method of each pair handles a single packet and the other a range of
 * cars or a whole train, with the shared helpers deciding which cars are kept.
 */
#include "comm/transport/ProtocolMux.h"

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

namespace {
// Only the low 8 bits travel, so ids that differ above them look alike to the peer: 257 (0x101)
// goes out as 1.
ProtocolMuxHeader headerOf(int64_t linkId) { return ProtocolMuxHeader(static_cast<uint8_t>(linkId & 0xFF)); }
}  // namespace

TVQ_HOT_PATH ZTResultCode ProtocolMux::addHeader(int64_t linkId, stack::StackPacket& packet) {
  return headerAdded(packet.pushFixedCode(headerOf(linkId)));
}

TVQ_HOT_PATH size_t ProtocolMux::addHeaders(int64_t linkId, stack::PacketTrain& train, size_t at, size_t end,
                                     size_t kept) {
  return headersOn(headerOf(linkId), train, at, end, kept);
}

TVQ_HOT_PATH ZTResultCode ProtocolMux::processHeader(stack::StackPacket& packet, int64_t& linkId) {
  ProtocolMuxHeader header;
  const ZTResultCode code = packet.popFixedCode(header);
  if (code > ZTError::eNoError) {
    logging::logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_processHeader: error popping packet header");
    return code;
  }
  linkId = header.value;
  return ZTError::eNoError;
}

TVQ_HOT_PATH size_t ProtocolMux::processHeaders(stack::PacketTrain& train, TrainLinks& links) {
  return linksOf<ProtocolMuxHeader>(train, links, [](const ProtocolMuxHeader& header) { return int64_t{header.value}; });
}

}  // namespace comm::transport
