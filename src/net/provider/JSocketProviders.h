// Socket providers: what opens a TCP connection to a server along the ConnSpec their spec provider
// answers. The single-target provider (the probe and fast-failover kinds) reaches one address; the
// JEDI provider holds the server's address list, remembers the address that last connected and
// tries it first, and tells its spec provider to detect again when the whole list failed. Each
// connection is a JSpecConnector; the synchronous forms run it on a private scheduler on the
// caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/connect/JConnectCore.h"
#include "net/provider/JSpecConnector.h"

namespace comm::dodiv {

// What a caller asks of one connection.
struct JConnectRequest {
  int32_t timeoutMs = 30000;           // spec acquisition and connecting together
  bool ping = true;                    // the connection ends with the JEDI ping
  bool plain = false;                  // without TLS
  std::shared_ptr<const void> shared;  // kept by the connector while it runs
};

class JSocketProviderBase {
 public:
  static constexpr int32_t kStepMs = 20;

  JSocketProviderBase(ZTString name, uint8_t connectorFlag, std::shared_ptr<DOdivConfig> config,
                      std::shared_ptr<JAuthProviderService> auth, JSpecProviderPtr specs);
  virtual ~JSocketProviderBase();
  JSocketProviderBase(const JSocketProviderBase&) = delete;
  JSocketProviderBase& operator=(const JSocketProviderBase&) = delete;

  const ZTString& name() const { return name_; }
  uint8_t connectorFlag() const { return connectorFlag_; }
  const JSpecProviderPtr& specProvider() const { return specs_; }

 protected:
  using Starter = std::function<ZTResult(JSchedulerDriver& context, JConnectCompletion* completion,
                                         std::shared_ptr<JSpecConnector>& connector)>;
  // Runs `start` on a private scheduler on this thread until the connection ends or `*cancel` is
  // set. A cancel that comes after the connection succeeded keeps the success.
  ZTResult connectOnCaller(const Starter& start, std::shared_ptr<JSocket>& socket, uint32_t* indexUsed,
                           const volatile uint8_t* cancel);
  std::shared_ptr<JSpecConnector> newConnector(JSpecConnector::Engine engine, const JConnectRequest& request) const;

  ZTString name_;
  uint8_t connectorFlag_;
  std::shared_ptr<DOdivConfig> config_;
  std::shared_ptr<JAuthProviderService> auth_;
  JSpecProviderPtr specs_;
  std::shared_ptr<const JConnectCore> core_;
};

// The probe ("Probe connect") and fast-failover ("FFO connect") kinds: one address.
class JSingleTargetSocketProvider : public JSocketProviderBase,
                                    public std::enable_shared_from_this<JSingleTargetSocketProvider> {
 public:
  JSingleTargetSocketProvider(const char16_t* kind, uint8_t connectorFlag, uint8_t probeFlag, uint32_t target,
                              std::shared_ptr<DOdivConfig> config, std::shared_ptr<JAuthProviderService> auth,
                              JSpecProviderPtr specs);
  ZTResult connect(const JConnectRequest& request, std::shared_ptr<JSocket>& socket, const volatile uint8_t* cancel);
  // The outcome arrives through `completion` on `context`'s thread; `connector` may be stopped.
  ZTResult connectAsync(JSchedulerDriver& context, JConnectCompletion* completion, const JConnectRequest& request,
                        std::shared_ptr<JSpecConnector>& connector);
  uint32_t target() const { return target_; }
  uint8_t probeFlag() const { return probeFlag_; }

 private:
  uint32_t target_;
  uint8_t probeFlag_;
};

// The JEDI kind ("JEDI connect"): the server's addresses in the host list's order.
class JFailOverSocketProviderBase : public JSocketProviderBase,
                                    public JFailOverCallbacks,
                                    public std::enable_shared_from_this<JFailOverSocketProviderBase> {
 public:
  JFailOverSocketProviderBase(std::vector<uint32_t> addresses, std::shared_ptr<DOdivConfig> config,
                              std::shared_ptr<JAuthProviderService> auth);
  // Gives the spec provider back its addresses, and stops it when it is this provider's own.
  ~JFailOverSocketProviderBase() override;
  void setSpecProvider(JSpecProviderPtr specs, bool shared);

  // `index` < 0: the last address that connected, else the whole list; `indexUsed` may be null.
  ZTResult connect(const JConnectRequest& request, std::shared_ptr<JSocket>& socket, int32_t index, int32_t* indexUsed,
                   const volatile uint8_t* cancel);
  // 2016 for an index beyond the list. Only a negative index reports back through the callbacks.
  ZTResult connectToServer(JSchedulerDriver& context, JConnectCompletion* completion, const JConnectRequest& request,
                           std::shared_ptr<JSpecConnector>& connector, int32_t index);

  void setLastGoodIndex(int32_t index) override { lastGood_ = index; }
  void handleConnectFailed() override;
  int32_t lastGoodIndex() const { return lastGood_; }
  const std::vector<uint32_t>& addresses() const { return *addresses_; }
  const JServerAddressesPtr& addressGroup() const { return addresses_; }
  bool sharedSpecProvider() const { return shared_; }

 private:
  JServerAddressesPtr addresses_;
  std::atomic<int32_t> lastGood_{-1};
  bool shared_ = false;
};

}  // namespace comm::dodiv
