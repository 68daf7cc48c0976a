#include "comm/transport/ProtocolMux.h"

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

TVQ_HOT_PATH ZTResult ProtocolMux::addHeader(int64_t linkId, stack::StackPacket& packet) {
  ZTResult result = packet.pushFixed(ProtocolMuxHeader(static_cast<uint8_t>(linkId & 0xFF)));
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, logPrefix(), u"_addHeader: error adding packet header");
  return result;
}

TVQ_HOT_PATH ZTResult ProtocolMux::processHeader(stack::StackPacket& packet, int64_t& linkId) {
  ProtocolMuxHeader header;
  ZTResult result = packet.popFixed(header);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, logPrefix(), u"_processHeader: error popping packet header");
    return result;
  }
  linkId = header.value;
  return ZTError::eNoError;
}

}  // namespace comm::transport
