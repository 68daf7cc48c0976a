// The Jedi protocol (number 1): how it ranks a candidate spec and which probe tests a port or a
// stored spec. A probe connects along its routes to one server address, all at once; the first
// that connects ends it as connected, the last to fail as failed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/detect/JVerifyTask.h"
#include "net/spec/JSpecProvider.h"

namespace comm::dodiv {

class JProbe;

class JProbeListener {
 public:
  virtual ~JProbeListener() = default;
  virtual void onProbeConnected(JProbe& probe) = 0;
  virtual void onProbeFailed(JProbe& probe, const ZTResult& result) = 0;
};

class JProbe : private JVerifyOwner {
 public:
  enum class Kind {
    ePort443,           // TLS straight to 443
    eCombined80And443,  // straight to 80 and TLS straight to 443
    eSinglePort,        // straight to its port
    eCombinedDirect,    // a direct spec on its port and on the spec's own port
    eProxy,             // a proxy spec through its proxy to its port
  };

  JProbe(Kind kind, uint16_t port, ConnSpecPtr spec = nullptr);
  ~JProbe() override;
  JProbe(const JProbe&) = delete;
  JProbe& operator=(const JProbe&) = delete;

  Kind kind() const { return kind_; }
  uint16_t port() const { return port_; }
  const ConnSpecPtr& spec() const { return spec_; }
  void setRequest(JProbeRequest request) { request_ = std::move(request); }
  const JProbeRequest& request() const { return request_; }
  // The specs it connects along, in the order they start.
  const std::vector<ConnSpecPtr>& routes() const { return routes_; }

  void start(const JConnectCore& core, JScheduler& scheduler, JProbeListener* listener, int32_t timeoutMs);
  // No report follows.
  void cancel();

 private:
  void onVerified(JVerifyTask& task) override;
  void onVerifyFailed(JVerifyTask& task, const ZTResult& result) override;
  void onVerifyTimedOut(JVerifyTask& task) override { onVerifyFailed(task, ZTError::eTimeout); }

  Kind kind_;
  uint16_t port_;
  ConnSpecPtr spec_;
  JProbeRequest request_;
  std::vector<ConnSpecPtr> routes_;
  std::vector<std::unique_ptr<JVerifyTask>> tasks_;
  JProbeListener* listener_ = nullptr;
  size_t outstanding_ = 0;
  bool running_ = false;
};

class JJediProtocol : public JProtocolDescriptor {
 public:
  static constexpr uint16_t kTlsPort = 443;
  static constexpr uint16_t kHttpPort = 80;

  // The rank table of the spec, with the outcome's ping as its flag.
  int32_t rank(const ConnSpec* spec, const JAttemptInfo* outcome) const override;
  // 443: the port-443 probe; 80 with 443 in the list: the combined 80-and-443 probe; any other
  // port: the single-port probe.
  std::shared_ptr<JProbe> createProbe(const JPortList& ports, size_t index) const override;
  // On 443 when the list holds it, else on its first port: a direct spec gets the combined direct
  // probe (only with 443 in the list), a proxy spec the proxy probe; other specs none.
  std::shared_ptr<JProbe> createProbeForSpec(const ConnSpecPtr& spec, const JProbeRequest& request,
                                             const JPortList& ports) const override;
};

}  // namespace comm::dodiv
