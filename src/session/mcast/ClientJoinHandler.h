// The client join handler: the protocol layer that performs the connect exchange on a new
// connection to a session server. The request goes to the layer below on its first pull; what
// comes back is gathered until a whole response (after the "JOIN" signature when the flag is set)
// can be parsed; the response goes to the session's neighbour manager, any bytes behind it go up,
// and the handler takes itself out of the io stack. A time-out of 20 s raises ErrorEvent 2024;
// a failed receive raises ErrorEvent 2010 once and stops the time-out: the exchange is over and
// later bytes are dropped unread. Once a response (or a failure standing for one) was handed on,
// later ones are ignored.
//
// Made with std::make_shared; runs on the session agent thread, which must be the current
// service factory's (the session table) and session agent's (the time-out). Nothing is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/stack/AbstractHandler.h"
#include "comm/io/stack/IoStack.h"
#include "comm/logging/CommLog.h"
#include "session/mcast/IEPSession.h"
#include "session/service/SessionTable.h"

namespace comm::session::handler {

class AbstractClientJoinHandler : public io::stack::AbstractHandler {
 public:
  static constexpr int32_t kTimeoutSeconds = 20;
  explicit AbstractClientJoinHandler(AdjustedTime* clock = nullptr) : AbstractHandler(kTimeoutSeconds, clock) {}

  // Close (type 2), attach, detach, layer-added and shutdown events are expected; a close hands on
  // a failed response.
  void handleInbound(const stack::IStackEvent& event) override;
  bool isClosed() const { return closed_; }
  void markClosed() { closed_ = true; }
  const char16_t* name() const override { return u"AbstractClientJoinHandler"; }

 protected:
  virtual void onClosed(int32_t code) = 0;
  // Received bytes of a packet list appended to `into`: the unread window, then the payload.
  static ZTResult accumulate(const stack::PacketList& packets, ZTMemBlock& into);
  // Hands bytes up and takes this layer out of its io stack.
  ZTResult finish(std::shared_ptr<ZTMemBlock> remaining);
  // The session of the stack context from the current service factory's table, or null.
  service::ISessionTable* sessionTable() const;

 private:
  bool closed_ = false;
};

template <class Session>
class ClientJoinHandlerNew : public AbstractClientJoinHandler {
 public:
  using Request = typename Session::Request;
  using Response = typename Session::Response;

  ClientJoinHandlerNew(int32_t peerNumber, const Request& request, bool signature, bool framed,
                       AdjustedTime* clock = nullptr)
      : AbstractClientJoinHandler(clock),
        peerNumber_(peerNumber),
        request_(request),
        signature_(signature),
        framed_(framed) {}

  const char16_t* name() const override { return u"ClientJoinHandlerNew"; }
  int32_t peerNumber() const { return peerNumber_; }
  bool isDone() const { return done_; }
  bool hasFailed() const { return failed_; }

  // Arms the time-out and serialises the request.
  ZTResult init() override {
    ZTResult result = AbstractHandler::init();
    if (result.isError()) return result;
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    if (signature_) result = writeJoinSignature(writer);
    if (!result.isError()) result = writeConnectRequest(request_, writer);
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, logPrefix(),
                         u"init: failed to serialize connect request for session %I64d", stackContext().sessionId);
      return result;
    }
    pending_ = std::move(block);
    return ZTError::eNoError;
  }

  // A response that comes after the attempt timed out is not handed on.
  void timeout() override {
    failed_ = true;
    AbstractClientJoinHandler::timeout();
  }

  void pull(stack::PacketList& packets) override {
    if (!pending_) return;
    auto packet = std::make_shared<stack::StackPacket>();
    packet->setPayload(std::move(pending_));
    packets.push_back(std::move(packet));
  }

  void push(stack::PacketList& packets) override {
    if (failed_) return;
    ZTResult result = receive(packets);
    if (result.getCode() > ZTError::eNoError) {
      // A peer that broke the exchange is not re-parsed on every later push.
      failed_ = true;
      startTimeout(0);
      stack::raiseError(stackContext());
    }
  }

  // The receive path: 2000 or 1005 while waiting, a failure code otherwise.
  ZTResult receive(const stack::PacketList& packets) {
    if (done_ || failed_) return ZTError::eNoError;
    ZTResult result = accumulate(packets, accumulator_);
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, logPrefix(), u"_push: failed to accumulate connect response");
      return result;
    }
    if (accumulator_.size() == 0) return ZTError::eNoError;
    Response response = Response::seededFrom(request_);
    std::shared_ptr<ZTMemBlock> remaining;
    result = parse(response, remaining);
    if (result.getCode() == ZTStatus::eInProgress) return result;
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, logPrefix(), u"_push: failed to parse the connect response");
      return result;
    }
    startTimeout(0);
    result = handleConnect(response, std::move(remaining));
    if (result.isError())
      logging::logResult(result, ZTLogLevel::eError, logPrefix(), u"_push: failed to complete connection attempt");
    return result;
  }

 protected:
  void onClosed(int32_t code) override {
    startTimeout(0);
    if (done_ || isClosed()) return;
    Response response = Response::seededFrom(request_);
    response.result = code > ZTError::eNoError ? code : ZTError::eUnexpected;
    handleConnect(response, nullptr);
  }

 private:
  ZTResult parse(Response& response, std::shared_ptr<ZTMemBlock>& remaining) {
    ZTMemReader reader(&accumulator_);
    if (signature_) {
      ZTResultCode matched = readJoinSignature(reader);
      if (matched == ZTStatus::eInProgress) return matched;
      if (matched != ZTStatus::eYes) {
        logging::logLevel(ZTLogLevel::eError, logPrefix(), u"_parseResponse: the join signature doesn't match");
        return ZTError::eBadProtocol;
      }
    }
    const uint32_t start = reader.position();
    uint32_t frameSize = 0;
    if (framed_) {
      ZTResultCode whole = frameComplete(reader, frameSize);
      if (whole != ZTError::eNoError) return whole;
    }
    ZTResult result = readConnectResponse(request_, reader, response);
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, logPrefix(), u"_parseResponse: error deserializing %sframed response",
                         u"");
      return result;
    }
    // A framed response ends where its length says, whatever its fields took.
    const uint32_t end = framed_ ? start + frameSize : reader.position();
    if (end < accumulator_.size()) {
      remaining = std::make_shared<ZTMemBlock>(accumulator_.data() + end, accumulator_.size() - end);
      if (remaining->size() != accumulator_.size() - end)
        logging::logLevel(ZTLogLevel::eError, logPrefix(), u"_parseResponse: error saving remaining data");
    }
    return ZTError::eNoError;
  }

  ZTResult handleConnect(const Response& response, std::shared_ptr<ZTMemBlock> remaining) {
    if (done_ || isClosed()) return ZTError::eNoError;
    done_ = true;
    const int64_t sessionId = stackContext().sessionId;
    service::ISessionTable* table = sessionTable();
    IBaseSession* found = nullptr;
    if (table) table->find(sessionId, found);
    auto* session = dynamic_cast<Session*>(found);
    typename Session::NeighbourMgr* manager = session ? session->neighbourMgr() : nullptr;
    if (!manager) {
      logging::logLevel(ZTLogLevel::eError, logPrefix(), u"_handleConnect: session %I64d not found", sessionId);
      return ZTError::eNotFound;
    }
    ZTResult result = manager->handleConnect(peerNumber_, request_, response);
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, logPrefix(),
                         u"_handleConnect: error responding to peer %d in session %I64d", peerNumber_, sessionId);
      return result;
    }
    return finish(std::move(remaining));
  }

  int32_t peerNumber_;
  Request request_;
  bool signature_;
  bool framed_;
  bool done_ = false;
  bool failed_ = false;
  std::shared_ptr<ZTMemBlock> pending_;
  ZTMemBlock accumulator_;
};

using McastClientJoinHandler = ClientJoinHandlerNew<mcast::IEPSession>;

}  // namespace comm::session::handler
