// CryptoHandler: the protocol handler that puts TLS between a device stack and the layers above
// it. Received records come in through push and go up decrypted; plaintext pulled from above goes
// down encrypted. Until the handshake is complete only handshake records move (the pending output,
// which pull hands down before anything else), bounded by a 40-second time-out; a shutdown event
// sends the TLS close message when the security record's "enableClose" is set.
//
// Handshake state: 0 handshaking, 1 established, 2 shutting down, 3 closed. "ongoing" of the
// crypto statistics counts the handlers in state 0 that init counted. Failures inside push and
// pull are logged there and end the connection through an ErrorEvent to the owner (2010; 2024 on
// time-out).
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/CryptoConfig.h"
#include "comm/io/crypto/CryptoHandle.h"
#include "comm/io/stack/AbstractHandler.h"

namespace comm::io::crypto {

namespace HandshakeState {
inline constexpr int32_t eHandshaking = 0;
inline constexpr int32_t eEstablished = 1;
inline constexpr int32_t eShuttingDown = 2;
inline constexpr int32_t eClosed = 3;
}  // namespace HandshakeState

// Makes, after a completed handshake, the object that receives the plaintext which came with the
// last handshake records (in place of the layers above).
class IPostHandshakeProvider {
 public:
  virtual ~IPostHandshakeProvider() = default;
  virtual ZTResult create(std::shared_ptr<comm::stack::ILinkTarget>& out) = 0;
};

class CryptoHandler : public stack::AbstractHandler {
 public:
  static constexpr int32_t kTimeoutSeconds = 40;

  // Null clock: the comm clock.
  CryptoHandler(const SSLBuilderInput& input, std::shared_ptr<CryptoHandle> handle,
                std::shared_ptr<IPostHandshakeProvider> provider, AdjustedTime* clock = nullptr);
  ~CryptoHandler() override;

  // 2021 without handle or records; else the time-out's failure, or the first handshake step's
  // (the client's first message waits in the pending output).
  ZTResult init() override;
  void push(comm::stack::PacketList& packets) override;
  void pull(comm::stack::PacketList& packets) override;
  void handleInbound(const comm::stack::IStackEvent& event) override;
  bool isDrained() const override { return pending_.empty(); }
  bool isFinished() const override;
  const char16_t* name() const override { return u"CryptoHandler"; }

  // Nothing once shutting down or closed; the close message goes to the pending output.
  ZTResult shutdown();
  void close();
  int32_t handshakeState() const { return state_; }
  const std::shared_ptr<CryptoHandle>& handle() const { return handle_; }

 private:
  ZTResult handshakeStep(const ZTMemBlock* input, comm::stack::PacketList& decrypted);
  ZTResult finishHandshake(const std::shared_ptr<ZTMemBlock>& appData, comm::stack::PacketList& decrypted);
  ZTResult prepare(const comm::stack::PacketList& packets, std::vector<std::shared_ptr<ZTMemBlock>>& blocks) const;
  ZTResult coalesce(const comm::stack::PacketList& packets, std::vector<std::shared_ptr<ZTMemBlock>>& blocks) const;
  bool decryptBlock(const ZTMemBlock& block, comm::stack::PacketList& decrypted);
  void addPending(const std::shared_ptr<ZTMemBlock>& block);
  void leaveHandshake();
  void fail();

  std::shared_ptr<CryptoConfig> config_;
  std::shared_ptr<CryptoStats> stats_;
  int32_t recordFlag_;
  std::shared_ptr<CryptoHandle> handle_;
  std::shared_ptr<IPostHandshakeProvider> provider_;
  int32_t state_ = HandshakeState::eHandshaking;
  bool counted_ = false;  // init counted this handler in "ongoing"
  comm::stack::PacketList pending_;
};

}  // namespace comm::io::crypto
