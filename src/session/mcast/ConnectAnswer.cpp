#include "session/mcast/ConnectAnswer.h"

#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcast/ConnectWireInternal.h"

namespace comm::session::mcast {

using handler::WireIn;
using handler::WireOut;

namespace {

// Flags to the end of the frame; true when the fields end exactly at its end.
bool readRequestTail(const ZTMemBlock& frame, uint32_t at, ConnectProperties& request) {
  ZTMemReader reader(&frame);
  if (reader.seek(at).isError()) return false;
  WireIn in(reader);
  request.flags = in.u8();
  if (request.kind != ConnectKind::eResume) {
    request.channelAuthor = static_cast<int32_t>(in.u32());
    request.channelNumber = static_cast<int32_t>(in.u32());
    in.block16(request.sessionToken);
  }
  in.block16(request.nonce);
  in.u16();
  return in.ok() && reader.remaining() == 0;
}

bool carriesCredential(const ConnectProperties& request) {
  const bool noCredentialRole = request.role == ConnectProperties::kRoleWithoutCredential;
  return (request.version >= 12 && !noCredentialRole) || (request.version >= 17 && noCredentialRole);
}

}  // namespace

ZTResult readConnectRequest(ZTMemReader& reader, ConnectProperties& request) {
  uint32_t size = 0;
  ZTResultCode whole = handler::frameComplete(reader, size);
  if (whole != ZTError::eNoError) return whole;
  if (size < 2) return ZTError::eVerifyFailed;
  ZTMemBlock frame(reader.getReadPointer(), size);
  reader.skip(size);
  ZTMemReader body(&frame);
  WireIn in(body);
  in.u16();
  if (in.u8() != 1 && in.ok()) in.fail(ZTError::eBadProtocol);
  request.version = in.u16();
  if (in.ok() && request.version < 12) in.fail(ZTMulticastError::eBadVersion);
  request.kind = in.u8();
  if (in.ok() && (request.kind < ConnectKind::eJoin || request.kind > ConnectKind::eResume))
    in.fail(ZTError::eInvalidType);
  request.sessionId = static_cast<int64_t>(in.u64());
  request.serverId = static_cast<int32_t>(in.u32());
  request.participantId = static_cast<int32_t>(in.u32());
  request.endpointKind = in.u8();
  request.role = in.u8();
  if (carriesCredential(request) && in.u8() != 0 && in.ok()) in.fail(ZTError::eBadProtocol);
  if (!in.ok()) return in.result();
  const uint32_t start = body.position();
  const uint32_t most = carriesCredential(request) ? size - start : 0;
  for (uint32_t length = 0; length <= most; ++length) {
    if (!readRequestTail(frame, start + length, request)) continue;
    request.credential = ZTMemBlock(frame.data() + start, length);
    return ZTError::eNoError;
  }
  return ZTError::eVerifyFailed;
}

ZTResult writeConnectResponse(const ConnectProperties& request, const ConnectResponse& response, ZTMemWriter& writer) {
  if (response.kind < ConnectKind::eJoin || response.kind > ConnectKind::eResume) return ZTError::eInvalidType;
  if (request.version < 11) return ZTMulticastError::eBadVersion;
  WireOut out(writer);
  const uint32_t start = out.beginFrame();
  if (request.version >= 12) out.u8(1);
  out.u16(response.version);
  out.u8(static_cast<uint32_t>(response.kind));
  out.u32(static_cast<uint32_t>(response.result));
  out.u32(static_cast<uint32_t>(response.serverId));
  if (response.kind != ConnectKind::eResume) {
    out.u64(static_cast<uint64_t>(response.serverValue));
    out.u32(static_cast<uint32_t>(response.channelValue));
    out.u32(static_cast<uint32_t>(response.spareValue));
    out.u32(static_cast<uint32_t>(response.assignedParticipantId));
    out.block16(response.sessionToken);
  }
  out.block16(response.serverToken);
  out.u16(0);
  out.endFrame(start);
  return out.result();
}

}  // namespace comm::session::mcast
