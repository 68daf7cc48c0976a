#include "session/rpc/RpcConvert.h"

#include <new>

namespace comm::session::rpc {

namespace {

// The message's parts as blocks (null for a part the content type does not have).
ZTResult splitParts(const RpcMessage& message, std::shared_ptr<ZTMemBlock>& xml, std::shared_ptr<ZTMemBlock>& binary) {
  const RpcContentType type = message.getHeader().getContentType();
  if (type != RpcContentType::eXml && type != RpcContentType::eBinary && type != RpcContentType::eComposite)
    return ZTError::eBadParameter;
  if (type != RpcContentType::eBinary) {
    xml = std::make_shared<ZTMemBlock>();
    ZTResult result = message.getXmlPart(*xml);
    if (result.isError()) return result;
  }
  if (type != RpcContentType::eXml) {
    binary = std::make_shared<ZTMemBlock>();
    ZTResult result = message.getBinaryPart(*binary);
    if (result.isError()) return result;
  }
  return ZTError::eNoError;
}

bool hasBytes(const std::shared_ptr<ZTMemBlock>& block) { return block && block->size() > 0; }

}  // namespace

bool inRpcSuccessDomain(const ZTResult& status) { return rpcErrorClass(status) == 8000; }

ZTResult toCallRequest(const RpcRequestMessage& message, std::shared_ptr<RpcCallRequest>& out) {
  std::shared_ptr<ZTMemBlock> xml, binary;
  ZTResult result = splitParts(message, xml, binary);
  if (result.isError()) return result;
  out.reset(new (std::nothrow) RpcCallRequest(message.header.service, message.header.procedure, xml, binary,
                                              message.header.getTimeout(), 1, 0));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult toCallResponse(const RpcResponseMessage& message, std::shared_ptr<RpcCallResponse>& out) {
  const ZTResult& status = message.header.rpcError;
  if (!inRpcSuccessDomain(status)) {
    out.reset(new (std::nothrow) RpcCallResponse(RpcCallResponse::fromError(status)));
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  }
  std::shared_ptr<ZTMemBlock> xml, binary;
  ZTResult result = splitParts(message, xml, binary);
  if (result.isError()) return result;
  ZTResult callResult = message.header.rpcResult;
  if (message.getRpcVersion() < 3 && xml) {
    ZTContainer body;
    ZTResult inner;
    if (!::comm::rpc::decodeBody(*xml, body).isError() && !body.getResult(u"ztResult", inner).isError())
      callResult = inner;
  }
  out.reset(new (std::nothrow) RpcCallResponse(RpcCallResponse::fromResult(callResult, xml, binary)));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult toRequestMessage(int32_t requestId, const RpcCallRequest& request, uint8_t rpcVersion,
                          std::shared_ptr<RpcRequestMessage>& out) {
  const std::shared_ptr<ZTMemBlock>& body = request.body();
  const std::shared_ptr<ZTMemBlock>& binary = request.binary();
  out.reset(new (std::nothrow)
                RpcRequestMessage(requestId, request.service(), request.procedure(), request.timeout(),
                                  body ? body.get() : nullptr, hasBytes(binary) ? binary.get() : nullptr));
  if (!out) return ZTError::eNoMemory;
  out->setRpcVersion(rpcVersion);
  return ZTError::eNoError;
}

ZTResult toResponseMessage(const RpcCallResponse& response, const RpcRequestMessage& request,
                           std::shared_ptr<RpcResponseMessage>& out) {
  if (!inRpcSuccessDomain(response.errorStatus())) {
    out = RpcResponseMessage::error(request, response.errorStatus());
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  }
  const std::shared_ptr<ZTMemBlock>& body = response.body();
  const std::shared_ptr<ZTMemBlock>& binary = response.binary();
  if (request.getRpcVersion() > 2) {
    out.reset(new (std::nothrow) RpcResponseMessage(request, response.result(), body ? body.get() : nullptr,
                                                    hasBytes(binary) ? binary.get() : nullptr));
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  }
  ZTContainer params;
  if (hasBytes(body)) ::comm::rpc::decodeBody(*body, params);
  const bool hasParams = params.memberCount() != 0;
  if (hasBytes(binary) && !hasParams) {
    out.reset(new (std::nothrow) RpcResponseMessage(request, response.result(), nullptr, binary.get()));
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  }
  ZTContainer wrapped;
  wrapped.setResult(u"ztResult", response.result());
  wrapped.setContainer(u"params", params);
  return RpcResponseMessage::fromContainer(request, response.result(), wrapped,
                                           hasBytes(binary) ? binary.get() : nullptr, out);
}

}  // namespace comm::session::rpc
