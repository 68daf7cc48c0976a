#include "session/mcast/ConnectRequest.h"

#include <cstring>

#include "session/mcast/ConnectWireInternal.h"

namespace comm::session::handler {

namespace {
constexpr uint8_t kJoinSignature[4] = {'J', 'O', 'I', 'N'};
}  // namespace

ZTResult writeJoinSignature(ZTMemWriter& writer) { return writer.writeBytes(kJoinSignature, sizeof kJoinSignature); }

ZTResultCode readJoinSignature(ZTMemReader& reader) {
  const uint32_t count = reader.remaining() < 4 ? reader.remaining() : 4;
  const uint8_t* at = reader.getReadPointer();
  if (count && std::memcmp(at, kJoinSignature, count) != 0) return ZTStatus::eNo;
  if (count < 4) return ZTStatus::eInProgress;
  reader.skip(4);
  return ZTStatus::eYes;
}

ZTResultCode frameComplete(const ZTMemReader& reader, uint32_t& frameSize) {
  const uint8_t* at = reader.getReadPointer();
  if (reader.remaining() < 2) return ZTStatus::eInProgress;
  frameSize = (uint32_t{at[0]} << 8) | at[1];
  return reader.remaining() < frameSize ? ZTStatus::eInProgress : ZTError::eNoError;
}

// The length field read and checked against the bytes present: 2022 when short.
ZTResult openFrame(ZTMemReader& reader, uint32_t& start, uint32_t& length) {
  start = reader.position();
  const uint32_t present = reader.remaining();
  uint16_t announced = 0;
  ZTResult result = reader.readUInt16(announced);
  if (result.isError()) return result;
  if (present < announced) return ZTError::eVerifyFailed;
  length = announced;
  return ZTError::eNoError;
}

// Fields that ran past the announced length are as short a frame.
ZTResult closeFrame(const ZTMemReader& reader, uint32_t start, uint32_t length, const ZTResult& parsed) {
  if (parsed.isError()) return parsed;
  return reader.position() - start > length ? ZTResult(ZTError::eVerifyFailed) : ZTResult(ZTError::eNoError);
}

}  // namespace comm::session::handler

namespace comm::session::mcast {

using handler::WireIn;
using handler::WireOut;

ConnectResponse ConnectResponse::seededFrom(const ConnectProperties& request) {
  ConnectResponse response;
  response.kind = request.kind;
  response.version = request.version;
  return response;
}

ZTResult writeConnectRequest(const ConnectProperties& request, ZTMemWriter& writer) {
  if (request.kind < ConnectKind::eJoin || request.kind > ConnectKind::eResume) return ZTError::eInvalidType;
  WireOut out(writer);
  const uint32_t start = out.beginFrame();
  if (request.version >= 12) out.u8(1);
  out.u16(request.version);
  out.u8(static_cast<uint32_t>(request.kind));
  out.u64(static_cast<uint64_t>(request.sessionId));
  out.u32(static_cast<uint32_t>(request.serverId));
  out.u32(static_cast<uint32_t>(request.participantId));
  out.u8(static_cast<uint32_t>(request.endpointKind));
  out.u8(static_cast<uint32_t>(request.role));
  const bool noCredentialRole = request.role == ConnectProperties::kRoleWithoutCredential;
  if ((request.version >= 12 && !noCredentialRole) || (request.version >= 17 && noCredentialRole)) {
    out.u8(0);
    out.bytes(request.credential);
  }
  out.u8(request.flags);
  if (request.kind != ConnectKind::eResume) {
    out.u32(static_cast<uint32_t>(request.channelAuthor));
    out.u32(static_cast<uint32_t>(request.channelNumber));
    out.block16(request.sessionToken);
  }
  out.block16(request.nonce);
  out.u16(0);
  out.endFrame(start);
  return out.result();
}

namespace {
constexpr uint32_t kOldTokenSize = 16;

void readCurrentLayout(const ConnectProperties& request, WireIn& in, ConnectResponse& response) {
  if (request.version >= 12 && in.u8() != 1 && in.ok()) in.fail(ZTError::eBadProtocol);
  response.version = in.u16();
  const uint8_t kind = in.u8();
  if (in.ok() && (kind < ConnectKind::eJoin || kind > ConnectKind::eResume)) in.fail(ZTError::eInvalidType);
  response.kind = kind;
  response.result = static_cast<int32_t>(in.u32());
  response.serverId = static_cast<int32_t>(in.u32());
  if (kind != ConnectKind::eResume) {
    response.serverValue = static_cast<int64_t>(in.u64());
    response.channelValue = static_cast<int32_t>(in.u32());
    response.spareValue = static_cast<int32_t>(in.u32());
    response.assignedParticipantId = static_cast<int32_t>(in.u32());
    in.block16(response.sessionToken);
  }
  in.block16(response.serverToken);
  in.u16();
}

void readOldLayout(WireIn& in, ConnectResponse& response) {
  const uint16_t type = in.u16();
  response.kind = type == 1 ? ConnectKind::eConnect : ConnectKind::eResume;
  response.result = static_cast<int32_t>(in.u32());
  if (response.kind == ConnectKind::eConnect) {
    response.assignedParticipantId = static_cast<int32_t>(in.u32());
    response.serverId = static_cast<int32_t>(in.u32());
    response.channelValue = static_cast<int32_t>(in.u32());
    response.spareValue = static_cast<int32_t>(in.u32());
    in.bytes(kOldTokenSize, response.serverToken);
    in.block16(response.sessionToken);
  } else {
    in.bytes(kOldTokenSize, response.serverToken);
  }
  in.u16();
}
}  // namespace

ZTResult readConnectResponse(const ConnectProperties& request, ZTMemReader& reader, ConnectResponse& response) {
  uint32_t start = 0;
  uint32_t length = 0;
  ZTResult result = handler::openFrame(reader, start, length);
  if (result.isError()) return result;
  WireIn in(reader);
  if (request.version >= 11)
    readCurrentLayout(request, in, response);
  else
    readOldLayout(in, response);
  return handler::closeFrame(reader, start, length, in.result());
}

}  // namespace comm::session::mcast

namespace comm::session::rpc {

using handler::WireIn;
using handler::WireOut;

namespace {
constexpr uint8_t kRpcMarker = 2;
}  // namespace

ConnectResponse ConnectResponse::seededFrom(const ConnectProperties& request) {
  ConnectResponse response;
  response.kind = request.kind;
  response.version = request.version;
  return response;
}

ZTResult writeConnectRequest(const ConnectProperties& request, ZTMemWriter& writer) {
  if (request.kind == 0) return ZTError::ePreconditionFailed;
  if (request.kind != 1 && request.kind != 2) return ZTError::eInvalidType;
  if (request.version < 11) return ZTError::eNoError;
  WireOut out(writer);
  const uint32_t start = out.beginFrame();
  if (request.version >= 14) out.u8(kRpcMarker);
  out.u16(request.version);
  out.u8(static_cast<uint32_t>(request.kind));
  out.u32(static_cast<uint32_t>(request.serverId));
  out.u8(static_cast<uint32_t>(request.endpointKind));
  if (request.kind == 2) {
    out.text(request.serverConnection);
    out.block16(request.serverToken);
  }
  out.u16(0);
  out.endFrame(start);
  return out.result();
}

ZTResult readConnectResponse(const ConnectProperties& request, ZTMemReader& reader, ConnectResponse& response) {
  if (request.kind != 1 && request.kind != 2) return ZTError::eInvalidType;
  if (request.version >= 1 && request.version <= 10) return ZTError::eNoError;
  uint32_t start = 0;
  uint32_t length = 0;
  ZTResult result = handler::openFrame(reader, start, length);
  if (result.isError()) return result;
  WireIn in(reader);
  if (request.version >= 14 && in.u8() != kRpcMarker && in.ok()) in.fail(ZTError::eBadProtocol);
  response.version = in.u16();
  const uint8_t kind = in.u8();
  if (request.version >= 14) response.result = static_cast<int32_t>(in.u32());
  in.text(response.serverConnection);
  if (in.ok() && kind != 1 && kind != 2) in.fail(ZTError::eInvalidType);
  response.kind = kind;
  if (kind == 1) in.block16(response.serverToken);
  in.u16();
  return handler::closeFrame(reader, start, length, in.result());
}

}  // namespace comm::session::rpc
