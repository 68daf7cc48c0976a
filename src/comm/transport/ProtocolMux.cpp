#include "comm/transport/ProtocolMux.h"

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

TVQ_HOT_PATH ZTResultCode ProtocolMux::addHeader(int64_t linkId, stack::StackPacket& packet) {
  const ZTResultCode code = packet.pushFixedCode(ProtocolMuxHeader(static_cast<uint8_t>(linkId & 0xFF)));
  if (code > ZTError::eNoError)
    logging::logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_addHeader: error adding packet header");
  return code;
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

}  // namespace comm::transport
