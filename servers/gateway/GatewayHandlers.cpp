#include "GatewayHandlers.h"

#include <string_view>

#include "comm/rpc/RpcCallRecords.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTURLCoder.h"
#include "session/rpc/RpcConvert.h"

namespace standin {

namespace sr = comm::session::rpc;

namespace {

constexpr ZTResultCode kServiceMoved = 7105;
constexpr ZTResultCode kRetryLater = 8100;
// Class 8200: a failure the caller sees (class 8100 would only make the client resend).
constexpr ZTResultCode kNoSuchProcedure = 8200;
constexpr ZTResultCode kHandlerFailed = 8102;

std::shared_ptr<sr::RpcResponseMessage> reply(const sr::RpcRequestMessage& request,
                                              const comm::rpc::RpcCallResponse& response) {
  std::shared_ptr<sr::RpcResponseMessage> out;
  if (sr::toResponseMessage(response, request, out).isError()) return nullptr;
  return out;
}

std::shared_ptr<sr::RpcResponseMessage> success(const sr::RpcRequestMessage& request, const ZTResult& result,
                                                const ZTContainer& params) {
  return reply(request, comm::rpc::RpcCallResponse::fromResult(result, params, nullptr));
}

// A byte-block reply goes with its (empty) reply container: the gateway link reads the container of
// every reply, so a reply of bytes alone would not reach the caller.
std::shared_ptr<sr::RpcResponseMessage> bytesReply(const sr::RpcRequestMessage& request, const ZTResult& result,
                                                   const ZTMemBlock& bytes) {
  ZTContainer wrapped;
  wrapped.setResult(u"ztResult", result);
  wrapped.setContainer(u"params", ZTContainer());
  std::shared_ptr<sr::RpcResponseMessage> out;
  if (sr::RpcResponseMessage::fromContainer(request, result, wrapped, &bytes, out).isError()) return nullptr;
  return out;
}

std::shared_ptr<sr::RpcResponseMessage> status(const sr::RpcRequestMessage& request, ZTResultCode code) {
  return reply(request, comm::rpc::RpcCallResponse::fromError(ZTResult(code)));
}

std::string narrow(const ZTString& text) { return ZTUTF8String(text).data(); }

ZTString wide(const std::string& text) {
  ZTString out;
  out.fromUTF8(text.c_str());
  return out;
}

bool endsWith(const ZTString& text, const std::string& suffix) {
  const std::string whole = narrow(text);
  return !suffix.empty() && whole.size() >= suffix.size() &&
         whole.compare(whole.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

namespace {

BrokerScript brokerScript(const GatewayScript& script) {
  BrokerScript out = script.broker;
  if (!out.record) out.record = script.record;
  return out;
}

}  // namespace

GatewayHandlers::GatewayHandlers(GatewayScript script) : script_(std::move(script)), broker_(brokerScript(script_)) {}

std::shared_ptr<sr::RpcResponseMessage> GatewayHandlers::answer(const std::string& connection,
                                                                const sr::RpcRequestMessage& request) {
  const auto key = std::make_pair(connection, request.getId());
  auto known = answered_.find(key);
  if (known != answered_.end()) return known->second;
  if (request.header.procedure == u"busy" && seenBusy_.insert(key).second) return status(request, kRetryLater);
  std::shared_ptr<sr::RpcResponseMessage> out = run(request);
  ++handled_;
  // Silence is remembered too: a resend of an unanswered call stays unanswered.
  answered_[key] = out;
  return out;
}

std::shared_ptr<sr::RpcResponseMessage> GatewayHandlers::run(const sr::RpcRequestMessage& request) {
  const ZTString& service = request.header.service;
  const ZTString& procedure = request.header.procedure;
  ZTContainer params;
  request.getXmlBody(params);
  if (service == u"REMOTELOGGING.1" && procedure == u"log") {
    ZTString encoded, decoded;
    params.getString(u"message", encoded);
    ZTURLCoder::decode(decoded, encoded);
    if (script_.record) script_.record("log " + narrow(decoded));
    ZTContainer out;
    out.setString(u"enableRemote", wide(script_.enableRemote));
    return success(request, ZTError::eNoError, out);
  }
  if (service == u"DidezezEdazuv.1" && procedure == u"logStat") {
    ZTString machine;
    params.getString(u"MachineId", machine);
    if (script_.record) script_.record("stat " + narrow(machine));
    return success(request, ZTError::eNoError, ZTContainer());
  }
  ZTContainer brokerReply;
  std::shared_ptr<ZTMemBlock> brokerBytes;
  if (auto code = broker_.answer(service, procedure, params, brokerReply, brokerBytes)) {
    if (brokerBytes) return bytesReply(request, ZTResult(*code), *brokerBytes);
    return success(request, ZTResult(*code), brokerReply);
  }
  if (procedure == u"silent") return nullptr;
  if (procedure == u"fail") return status(request, kHandlerFailed);
  if (procedure == u"redirect" && !endsWith(service, script_.suffix)) {
    ZTContainer out;
    out.setString(u"BrokerServiceSuffix", wide(script_.suffix));
    return success(request, ZTResult(kServiceMoved), out);
  }
  if (procedure == u"echo" || procedure == u"redirect" || procedure == u"busy") {
    params.setString(u"service", service);
    return success(request, ZTError::eNoError, params);
  }
  return status(request, kNoSuchProcedure);
}

}  // namespace standin
