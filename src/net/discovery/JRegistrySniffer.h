// Reads the proxies the layer itself recorded: the "Proxy"/"ProxyNotes" (HTTP) and "SOCKS" lists
// of the ConnectionInfo key, or of the legacy key when the product root has no ConnectionInfo.
#pragma once

#include <memory>

#include "net/discovery/JSniffer.h"

namespace comm::dodiv {

class JConnRegistry;

class JRegistrySniffer : public JProxySniffer {
 public:
  JRegistrySniffer(const JConnRegistry& registry, JProxySink& sink) : registry_(registry), sink_(sink) {}
  void handleSniff() override;

 private:
  const JConnRegistry& registry_;
  JProxySink& sink_;
};

class JRegistrySnifferFactory : public JProxySnifferFactory {
 public:
  explicit JRegistrySnifferFactory(const JConnRegistry& registry) : registry_(registry) {}
  ZTString name() const override { return u"Registry"; }
  std::shared_ptr<JProxySniffer> make(const JSniffTargets& targets) override;

 private:
  const JConnRegistry& registry_;
};

}  // namespace comm::dodiv
