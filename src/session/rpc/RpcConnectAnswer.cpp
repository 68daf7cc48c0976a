#include "session/rpc/RpcConnectAnswer.h"

namespace comm::session::rpc {

namespace {

constexpr uint8_t kRpcConnectMarker = 2;

// Reads field after field; after the first failure nothing more is read and the failure stays.
class AnswerIn {
 public:
  explicit AnswerIn(ZTMemReader& reader) : reader_(reader) {}
  uint8_t u8() {
    uint8_t value = 0;
    if (!result_.isError()) result_ = reader_.readUInt8(value);
    return value;
  }
  uint16_t u16() {
    uint16_t value = 0;
    if (!result_.isError()) result_ = reader_.readUInt16(value);
    return value;
  }
  uint32_t u32() {
    uint32_t value = 0;
    if (!result_.isError()) result_ = reader_.readUInt32(value);
    return value;
  }
  void text(ZTString& out) {
    if (!result_.isError()) result_ = reader_.readString(out);
  }
  // A u16 length and that many bytes, checked against what is there before anything is reserved.
  void block16(ZTMemBlock& out) {
    const uint16_t count = u16();
    if (result_.isError()) return;
    if (reader_.remaining() < count) {
      result_ = ZTError::eVerifyFailed;
      return;
    }
    out = ZTMemBlock(reader_.getReadPointer(), count);
    reader_.skip(count);
  }
  void fail(ZTResultCode code) {
    if (!result_.isError()) result_ = code;
  }
  const ZTResult& result() const { return result_; }

 private:
  ZTMemReader& reader_;
  ZTResult result_{ZTError::eNoError};
};

}  // namespace

ZTResult readConnectRequest(ZTMemReader& reader, ConnectProperties& request) {
  uint32_t size = 0;
  const ZTResultCode whole = handler::frameComplete(reader, size);
  if (whole != ZTError::eNoError) return whole;
  if (size < 2) return ZTError::eVerifyFailed;
  const ZTMemBlock frame(reader.getReadPointer(), size);
  reader.skip(size);
  ZTMemReader body(&frame);
  AnswerIn in(body);
  in.u16();
  if (in.u8() != kRpcConnectMarker) in.fail(ZTError::eBadProtocol);
  request.version = in.u16();
  if (request.version < ConnectProperties::kVersion) in.fail(ZTError::eBadProtocol);
  request.kind = in.u8();
  if (request.kind != 1 && request.kind != 2) in.fail(ZTError::eInvalidType);
  request.serverId = static_cast<int32_t>(in.u32());
  request.endpointKind = in.u8();
  if (request.kind == 2) {
    in.text(request.serverConnection);
    in.block16(request.serverToken);
  }
  in.u16();
  // Fields that run past the frame make it as wrong as one they do not fill.
  if (in.result().isError())
    return in.result().getCode() == ZTError::eEnd ? ZTResult(ZTError::eVerifyFailed) : in.result();
  return body.remaining() == 0 ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eVerifyFailed);
}

ZTResult writeConnectResponse(const ConnectProperties& request, const ConnectResponse& response, ZTMemWriter& writer) {
  if (response.kind != 1 && response.kind != 2) return ZTError::eInvalidType;
  if (request.version < ConnectProperties::kVersion) return ZTError::eBadProtocol;
  if (response.serverToken.size() > 0xffff) return ZTError::eBadParameter;
  const uint32_t start = writer.position();
  ZTResult result = writer.writeUInt16(0);
  if (!result.isError()) result = writer.writeUInt8(kRpcConnectMarker);
  if (!result.isError()) result = writer.writeUInt16(response.version);
  if (!result.isError()) result = writer.writeUInt8(static_cast<uint8_t>(response.kind));
  if (!result.isError()) result = writer.writeUInt32(static_cast<uint32_t>(response.result));
  if (!result.isError()) result = writer.writeString(response.serverConnection);
  if (!result.isError() && response.kind == 1) {
    result = writer.writeUInt16(static_cast<uint16_t>(response.serverToken.size()));
    if (!result.isError() && response.serverToken.size())
      result = writer.writeBytes(response.serverToken.data(), response.serverToken.size());
  }
  if (!result.isError()) result = writer.writeUInt16(0);
  if (result.isError()) return result;
  // The length counts from its own field to the end.
  const uint32_t end = writer.position();
  if (end - start > 0xffff) return ZTError::eBadParameter;
  result = writer.setPosition(start);
  if (!result.isError()) result = writer.writeUInt16(static_cast<uint16_t>(end - start));
  if (!result.isError()) result = writer.setPosition(end);
  return result;
}

}  // namespace comm::session::rpc
