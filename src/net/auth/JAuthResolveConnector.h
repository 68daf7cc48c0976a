// An authenticated connection through an HTTP proxy that answered with challenges. The connector
// builds one JSpecAuthStage per authenticator, challenge it answers and credential kind, in three
// passes: stored user credentials, then the logged-on user's own, then credentials the user types
// in a prompt. The stages run one after another; the first that connects ends the run with its
// connection and completes the spec with its authentication choice. When none connects the run
// fails with 4005 "All authenticators failed".
//
// The listener hears exactly one of connected, failed or timed out per start (nothing after
// cancel). On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/auth/JAuthServices.h"
#include "net/auth/JSpecAuthStage.h"
#include "net/connect/JConnectCore.h"
#include "net/stage/JStageSequence.h"

namespace comm::dodiv {

class JAuthResolveConnector;

class JAuthResolveListener {
 public:
  virtual ~JAuthResolveListener() = default;
  virtual void onAuthResolveConnected(JAuthResolveConnector& connector, const std::shared_ptr<JSocket>& socket) = 0;
  virtual void onAuthResolveFailed(JAuthResolveConnector& connector, const ZTResult& result) = 0;
  virtual void onAuthResolveTimedOut(JAuthResolveConnector& connector) = 0;
};

class JAuthResolveConnector : public JStageSequenceOwner, private JAuthConnectionSink {
 public:
  // The authenticators, the store and the acquisition come from the core's auth services.
  JAuthResolveConnector(const JConnectCore& core, JAuthResolveListener* listener);
  ~JAuthResolveConnector() override;

  // The proxy (address in network order) and the challenge values of its answer, in its order.
  void setProxy(uint32_t address, uint16_t port, std::shared_ptr<const std::vector<ZTString>> challenges);
  // The spec to complete; `target` (network order) is the server's address.
  void setSpec(std::shared_ptr<ConnSpec> spec, uint32_t target, std::shared_ptr<bool> verified = nullptr);

  void start(JScheduler& scheduler, int32_t timeoutMs);
  void cancel();

  size_t stageCount() const { return stages_.size(); }
  const std::vector<std::shared_ptr<JSpecAuthStage>>& stages() const { return stages_; }

  void onSequenceSucceeded() override;
  void onSequenceFailed(const ZTResult& result) override;
  void onSequenceCancelled() override {}
  void onSequenceTimedOut() override;

 private:
  enum class Pass { eStored, eLogon, ePrompt };

  void onAuthConnection(const std::shared_ptr<JSocket>& socket) override { connection_ = socket; }
  void buildStages(const std::shared_ptr<JAuthServices>& services);
  void addPass(const std::shared_ptr<JAuthServices>& services, Pass pass);
  // "%s:%hu" of the proxy.
  ZTString proxyText() const;
  ZTString offeredSchemes() const;

  const JConnectCore& core_;
  JAuthResolveListener* listener_;
  uint32_t proxyAddress_ = 0;
  uint16_t proxyPort_ = 0;
  std::shared_ptr<const std::vector<ZTString>> challenges_;
  std::shared_ptr<ConnSpec> spec_;
  uint32_t target_ = 0;
  std::shared_ptr<bool> verified_;
  std::shared_ptr<JSocket> connection_;
  std::vector<std::shared_ptr<JSpecAuthStage>> stages_;
  JStageSequence sequence_{this};
};

}  // namespace comm::dodiv
