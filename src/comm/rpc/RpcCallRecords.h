// The two value records an rpc call travels as inside the comm process, and their byte form.
//
// Byte form (integers big-endian, strings and results in the byte-stream form of ZTMemWriter):
//   request   service, procedure (strings), timeout (int32, seconds), flag 1, flag 2 (bytes),
//             body part, binary part
//   response  error status, result (results), body part, binary part
// The body part is the body block with its 32-bit length, or four zero bytes without a body; the
// binary part is every byte left, with no length, so a record is the last thing in its stream.
// Readers take only what the input holds: a truncated record or a length reaching past the end
// answers ZTError::eEnd and never reads beyond the input.
//
// The body is a parameter container as ZTXML text: its stream form without the 4-byte length
// (the text and its terminating zero).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace ZTCommRpcError {
// The rpc domain's code: the error status of a response that carries a result.
inline constexpr ZTResultCode eDomain = 8000;
}  // namespace ZTCommRpcError

namespace comm::rpc {

// The container's body form; 2022 for a stream form of 3 bytes or less.
ZTResult encodeBody(const ZTContainer& container, ZTMemBlock& body);
ZTResult decodeBody(const ZTMemBlock& body, ZTContainer& container);

// What the rpc client adaptor sends: body only, binary only, or both (any other kind: 2005).
namespace RpcContentKind {
inline constexpr int32_t eBody = 0;
inline constexpr int32_t eBinary = 1;
inline constexpr int32_t eBoth = 2;
}  // namespace RpcContentKind

class RpcCallRequest {
 public:
  RpcCallRequest() = default;
  // Encodes the container into a new body block; an encoding failure leaves that block empty.
  RpcCallRequest(const ZTString& service, const ZTString& procedure, const ZTContainer& params,
                 const std::shared_ptr<ZTMemBlock>& binary, int32_t timeout, uint8_t flag1, uint8_t flag2);
  // Copies the blocks (either may be null).
  RpcCallRequest(const ZTString& service, const ZTString& procedure, const std::shared_ptr<ZTMemBlock>& body,
                 const std::shared_ptr<ZTMemBlock>& binary, int32_t timeout, uint8_t flag1, uint8_t flag2);

  ZTResult writeRequest(ZTMemWriter& stream) const;
  ZTResult readRequest(ZTMemReader& stream);
  // 2017 without a body.
  ZTResult getParams(ZTContainer& params) const;

  const ZTString& service() const { return service_; }
  const ZTString& procedure() const { return procedure_; }
  int32_t timeout() const { return timeout_; }
  uint8_t flag1() const { return flag1_; }
  uint8_t flag2() const { return flag2_; }
  const std::shared_ptr<ZTMemBlock>& body() const { return body_; }
  const std::shared_ptr<ZTMemBlock>& binary() const { return binary_; }

 private:
  ZTString service_;
  ZTString procedure_;
  int32_t timeout_ = 0;
  uint8_t flag1_ = 0;
  uint8_t flag2_ = 0;
  std::shared_ptr<ZTMemBlock> body_;
  std::shared_ptr<ZTMemBlock> binary_;
};

class RpcCallResponse {
 public:
  RpcCallResponse() = default;
  // Error status 8000 and the call's result; the blocks copied.
  static RpcCallResponse fromResult(const ZTResult& result, const std::shared_ptr<ZTMemBlock>& body,
                                    const std::shared_ptr<ZTMemBlock>& binary);
  // The body encoded from the container (an encoding failure leaves it empty).
  static RpcCallResponse fromResult(const ZTResult& result, const ZTContainer& container,
                                    const std::shared_ptr<ZTMemBlock>& binary);
  // The failure as error status, result success, no blocks.
  static RpcCallResponse fromError(const ZTResult& error);

  ZTResult writeResponse(ZTMemWriter& stream) const;
  ZTResult readResponse(ZTMemReader& stream);
  // 2017 without a body.
  ZTResult getResultParams(ZTContainer& params) const;
  // The binary part, else the body; 2017 with neither.
  ZTResult getPayload(ZTMemBlock& block) const;

  const ZTResult& errorStatus() const { return errorStatus_; }
  const ZTResult& result() const { return result_; }
  const std::shared_ptr<ZTMemBlock>& body() const { return body_; }
  const std::shared_ptr<ZTMemBlock>& binary() const { return binary_; }

 private:
  ZTResult errorStatus_;
  ZTResult result_;
  std::shared_ptr<ZTMemBlock> body_;
  std::shared_ptr<ZTMemBlock> binary_;
};

// The free forms: 2002 for a null record (or one that cannot be created, for the readers, which
// hold the new record in `record` before reading it).
ZTResult writeRequest(const RpcCallRequest* request, ZTMemWriter& stream);
ZTResult writeResponse(const RpcCallResponse* response, ZTMemWriter& stream);
ZTResult readRequest(std::shared_ptr<RpcCallRequest>& record, ZTMemReader& stream);
ZTResult readResponse(std::shared_ptr<RpcCallResponse>& record, ZTMemReader& stream);

}  // namespace comm::rpc
