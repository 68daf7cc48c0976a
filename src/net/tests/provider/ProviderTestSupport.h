// What the provider tests share: a spec provider that answers at once with its spec or its failure,
// or never (neither given), and counts what it is asked.
#pragma once

#include <atomic>
#include <memory>

#include "net/spec/JSpecProvider.h"

namespace providertest {

class FakeSpecs : public comm::dodiv::JSpecProviderBase {
 public:
  FakeSpecs() : JSpecProviderBase(comm::dodiv::jediProtocol()) {}
  void acquire(comm::dodiv::JSchedulerDriver&, const comm::dodiv::JSpecReceiverPtr& receiver) override {
    ++acquires;
    if (spec) receiver->deliver(spec);
    if (failure != 0) receiver->fail(ZTResult(failure, u"No ConnSpec for port"));
  }
  void cancel(const comm::dodiv::JSpecReceiverPtr&) override { ++cancels; }
  void redetect() override { ++redetects; }
  void stop() override { ++stops; }
  void removeServerAddresses(const comm::dodiv::JServerAddressesPtr& addresses) override {
    ++removals;
    JSpecProviderBase::removeServerAddresses(addresses);
  }

  comm::dodiv::ConnSpecPtr spec;
  ZTResultCode failure = 0;
  std::atomic<int> acquires{0};
  std::atomic<int> cancels{0};
  std::atomic<int> redetects{0};
  std::atomic<int> stops{0};
  std::atomic<int> removals{0};
};

// A direct spec to a port.
inline comm::dodiv::ConnSpecPtr directSpec(uint16_t port) {
  auto spec = std::make_shared<comm::dodiv::ConnSpec>();
  spec->Method = comm::dodiv::ConnMethod::eDirect;
  spec->TargetPort = port;
  return spec;
}

}  // namespace providertest
