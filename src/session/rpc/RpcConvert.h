// Between the calls as the comm process's adaptors see them (RpcCallRequest, RpcCallResponse) and
// the rpc messages a session carries. A response's status is the message's "rpcError", its result
// the message's "rpcResult". Messages of rpc version 1 and 2 carry the result inside the body:
// a container {"ztResult", "params"}; from version 3 the result has its own header field.
//
// Only the 8000 domain (the status rounded down to its hundred is 8000) means that the rpc layer
// succeeded; any other status travels alone.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/rpc/RpcCallRecords.h"
#include "session/rpc/RpcMessage.h"

namespace comm::session::rpc {

using ::comm::rpc::RpcCallRequest;
using ::comm::rpc::RpcCallResponse;

bool inRpcSuccessDomain(const ZTResult& status);

// Channel class 1, tracking class 0; 2005 for an unknown content type.
ZTResult toCallRequest(const RpcRequestMessage& message, std::shared_ptr<RpcCallRequest>& out);
// Outside the 8000 domain only the status; else the body by content type, and below version 3
// the body's "ztResult" (when present) replaces the result.
ZTResult toCallResponse(const RpcResponseMessage& message, std::shared_ptr<RpcCallResponse>& out);
ZTResult toRequestMessage(int32_t requestId, const RpcCallRequest& request, uint8_t rpcVersion,
                          std::shared_ptr<RpcRequestMessage>& out);
// The reply to `request` in the form its rpc version reads.
ZTResult toResponseMessage(const RpcCallResponse& response, const RpcRequestMessage& request,
                           std::shared_ptr<RpcResponseMessage>& out);

}  // namespace comm::session::rpc
