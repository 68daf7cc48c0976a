#include "comm/rpc/RpcCallRecords.h"

#include <new>

#include "runtime/containers/ZTXMLArchive.h"

namespace comm::rpc {

namespace {

constexpr uint32_t kLengthBytes = 4;

std::shared_ptr<ZTMemBlock> copyOf(const std::shared_ptr<ZTMemBlock>& block) {
  return block ? std::make_shared<ZTMemBlock>(*block) : nullptr;
}

std::shared_ptr<ZTMemBlock> encodedOrEmpty(const ZTContainer& container) {
  auto body = std::make_shared<ZTMemBlock>();
  if (encodeBody(container, *body).isError()) body->resize(0);
  return body;
}

ZTResult writeParts(ZTMemWriter& stream, const std::shared_ptr<ZTMemBlock>& body,
                    const std::shared_ptr<ZTMemBlock>& binary) {
  ZTResult result = body ? stream.writeMemBlock(*body) : stream.writeUInt32(0);
  if (result.isError()) return result;
  if (binary && binary->size() > 0) return stream.writeBytes(binary->data(), binary->size());
  return ZTError::eNoError;
}

// The body part (none for a zero length) and everything left as the binary part.
ZTResult readParts(ZTMemReader& stream, std::shared_ptr<ZTMemBlock>& body, std::shared_ptr<ZTMemBlock>& binary) {
  uint32_t length = 0;
  ZTResult result = stream.readUInt32(length, false);
  if (result.isError()) return result;
  std::shared_ptr<ZTMemBlock> readBody;
  if (length == 0) {
    result = stream.skip(kLengthBytes);
  } else {
    readBody = std::make_shared<ZTMemBlock>();
    result = stream.readMemBlock(*readBody);
  }
  if (result.isError()) return result;
  std::shared_ptr<ZTMemBlock> readBinary;
  if (const uint32_t left = stream.remaining(); left > 0) {
    readBinary = std::make_shared<ZTMemBlock>();
    if (readBinary->resize(left) != ZTError::eNoError) return ZTError::eNoMemory;
    result = stream.readBytes(readBinary->data(), left);
    if (result.isError()) return result;
  }
  body = std::move(readBody);
  binary = std::move(readBinary);
  return ZTError::eNoError;
}

}  // namespace

ZTResult encodeBody(const ZTContainer& container, ZTMemBlock& body) {
  auto stream = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(stream);
  ZTXMLArchive archive;
  ZTContainer copy(container);
  ZTResult result = archive.writeToStream(copy, writer);
  if (result.isError()) return result;
  if (stream->size() <= kLengthBytes - 1) return ZTError::eVerifyFailed;
  return body.assign(stream->data() + kLengthBytes, stream->size() - kLengthBytes);
}

ZTResult decodeBody(const ZTMemBlock& body, ZTContainer& container) {
  auto stream = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(stream);
  ZTResult result = writer.writeUInt32(body.size());
  if (!result.isError() && body.size() > 0) result = writer.writeBytes(body.data(), body.size());
  if (result.isError()) return result;
  ZTMemReader reader{std::shared_ptr<const ZTMemBlock>(stream)};
  ZTXMLArchive archive;
  return archive.readFromStream(container, reader);
}

RpcCallRequest::RpcCallRequest(const ZTString& service, const ZTString& procedure, const ZTContainer& params,
                               const std::shared_ptr<ZTMemBlock>& binary, int32_t timeout, uint8_t flag1, uint8_t flag2)
    : service_(service),
      procedure_(procedure),
      timeout_(timeout),
      flag1_(flag1),
      flag2_(flag2),
      body_(encodedOrEmpty(params)),
      binary_(copyOf(binary)) {}

RpcCallRequest::RpcCallRequest(const ZTString& service, const ZTString& procedure,
                               const std::shared_ptr<ZTMemBlock>& body, const std::shared_ptr<ZTMemBlock>& binary,
                               int32_t timeout, uint8_t flag1, uint8_t flag2)
    : service_(service),
      procedure_(procedure),
      timeout_(timeout),
      flag1_(flag1),
      flag2_(flag2),
      body_(copyOf(body)),
      binary_(copyOf(binary)) {}

ZTResult RpcCallRequest::writeRequest(ZTMemWriter& stream) const {
  ZTResult result = stream.writeString(service_);
  if (!result.isError()) result = stream.writeString(procedure_);
  if (!result.isError()) result = stream.writeInt32(timeout_);
  if (!result.isError()) result = stream.writeUInt8(flag1_);
  if (!result.isError()) result = stream.writeUInt8(flag2_);
  if (result.isError()) return result;
  return writeParts(stream, body_, binary_);
}

ZTResult RpcCallRequest::readRequest(ZTMemReader& stream) {
  RpcCallRequest read;
  ZTResult result = stream.readString(read.service_);
  if (!result.isError()) result = stream.readString(read.procedure_);
  if (!result.isError()) result = stream.readInt32(read.timeout_);
  if (!result.isError()) result = stream.readUInt8(read.flag1_);
  if (!result.isError()) result = stream.readUInt8(read.flag2_);
  if (!result.isError()) result = readParts(stream, read.body_, read.binary_);
  if (result.isError()) return result;
  *this = std::move(read);
  return ZTError::eNoError;
}

ZTResult RpcCallRequest::getParams(ZTContainer& params) const {
  if (!body_) return ZTError::eBadFormat;
  return decodeBody(*body_, params);
}

RpcCallResponse RpcCallResponse::fromResult(const ZTResult& result, const std::shared_ptr<ZTMemBlock>& body,
                                            const std::shared_ptr<ZTMemBlock>& binary) {
  RpcCallResponse r;
  r.errorStatus_ = ZTResult(ZTCommRpcError::eDomain);
  r.result_ = result;
  r.body_ = copyOf(body);
  r.binary_ = copyOf(binary);
  return r;
}

RpcCallResponse RpcCallResponse::fromResult(const ZTResult& result, const ZTContainer& container,
                                            const std::shared_ptr<ZTMemBlock>& binary) {
  RpcCallResponse r = fromResult(result, nullptr, binary);
  r.body_ = encodedOrEmpty(container);
  return r;
}

RpcCallResponse RpcCallResponse::fromError(const ZTResult& error) {
  RpcCallResponse r;
  r.errorStatus_ = error;
  r.result_ = ZTResult(ZTError::eNoError);
  return r;
}

ZTResult RpcCallResponse::writeResponse(ZTMemWriter& stream) const {
  ZTResult result = stream.writeResult(errorStatus_);
  if (!result.isError()) result = stream.writeResult(result_);
  if (result.isError()) return result;
  return writeParts(stream, body_, binary_);
}

ZTResult RpcCallResponse::readResponse(ZTMemReader& stream) {
  RpcCallResponse read;
  ZTResult result = stream.readResult(read.errorStatus_);
  if (!result.isError()) result = stream.readResult(read.result_);
  if (!result.isError()) result = readParts(stream, read.body_, read.binary_);
  if (result.isError()) return result;
  *this = std::move(read);
  return ZTError::eNoError;
}

ZTResult RpcCallResponse::getResultParams(ZTContainer& params) const {
  if (!body_) return ZTError::eBadFormat;
  return decodeBody(*body_, params);
}

ZTResult RpcCallResponse::getPayload(ZTMemBlock& block) const {
  const std::shared_ptr<ZTMemBlock>& source = binary_ ? binary_ : body_;
  if (!source) return ZTError::eBadFormat;
  block = *source;
  return ZTError::eNoError;
}

ZTResult writeRequest(const RpcCallRequest* request, ZTMemWriter& stream) {
  return request ? request->writeRequest(stream) : ZTResult(ZTError::eNullPointer);
}

ZTResult writeResponse(const RpcCallResponse* response, ZTMemWriter& stream) {
  return response ? response->writeResponse(stream) : ZTResult(ZTError::eNullPointer);
}

ZTResult readRequest(std::shared_ptr<RpcCallRequest>& record, ZTMemReader& stream) {
  record.reset(new (std::nothrow) RpcCallRequest());
  if (!record) return ZTError::eNullPointer;
  return record->readRequest(stream);
}

ZTResult readResponse(std::shared_ptr<RpcCallResponse>& record, ZTMemReader& stream) {
  record.reset(new (std::nothrow) RpcCallResponse());
  if (!record) return ZTError::eNullPointer;
  return record->readResponse(stream);
}

}  // namespace comm::rpc
