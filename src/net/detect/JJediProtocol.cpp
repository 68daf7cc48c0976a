#include "net/detect/JJediProtocol.h"

#include <algorithm>

namespace comm::dodiv {

namespace {

bool holds(const JPortList& ports, uint16_t port) {
  return std::find(ports.begin(), ports.end(), static_cast<int32_t>(port)) != ports.end();
}

ConnSpecPtr straight(int32_t method, uint16_t port) {
  auto spec = std::make_shared<ConnSpec>();
  spec->Proto = 1;
  spec->Method = method;
  spec->TargetPort = port;
  return spec;
}

ConnSpecPtr onPort(const ConnSpec& spec, uint32_t port) {
  ConnSpecPtr copy = spec.clone();
  copy->TargetPort = port;
  return copy;
}

}  // namespace

JProtocolDescriptorPtr jediProtocol() {
  static const JProtocolDescriptorPtr jedi = std::make_shared<const JJediProtocol>();
  return jedi;
}

// ---- probes ----

JProbe::JProbe(Kind kind, uint16_t port, ConnSpecPtr spec) : kind_(kind), port_(port), spec_(std::move(spec)) {
  switch (kind_) {
    case Kind::ePort443: routes_.push_back(straight(ConnMethod::eSsl, JJediProtocol::kTlsPort)); break;
    case Kind::eCombined80And443:
      routes_.push_back(straight(ConnMethod::eDirect, JJediProtocol::kHttpPort));
      routes_.push_back(straight(ConnMethod::eSsl, JJediProtocol::kTlsPort));
      break;
    case Kind::eSinglePort: routes_.push_back(straight(ConnMethod::eDirect, port_)); break;
    case Kind::eCombinedDirect:
      if (!spec_) break;
      routes_.push_back(onPort(*spec_, port_));
      if (spec_->TargetPort != port_) routes_.push_back(onPort(*spec_, spec_->TargetPort));
      break;
    case Kind::eProxy:
      if (spec_) routes_.push_back(onPort(*spec_, port_));
      break;
  }
}

JProbe::~JProbe() { cancel(); }

void JProbe::start(const JConnectCore& core, JScheduler& scheduler, JProbeListener* listener, int32_t timeoutMs) {
  cancel();
  listener_ = listener;
  running_ = true;
  outstanding_ = routes_.size();
  if (routes_.empty()) {
    running_ = false;
    if (listener_) listener_->onProbeFailed(*this, ZTResult(ZTNetworkError::eConnectError, u"no connection to host"));
    return;
  }
  for (const ConnSpecPtr& route : routes_) {
    auto task = std::make_unique<JVerifyTask>(core, static_cast<JVerifyOwner*>(this));
    task->setSpec(route, std::make_shared<JAttemptInfo>(), request_.address, request_.label,
                  std::make_shared<bool>(false));
    JVerifyTask& started = *task;
    tasks_.push_back(std::move(task));
    started.start(scheduler, timeoutMs);
    if (!running_) return;  // it connected at once, or the listener cancelled
  }
}

void JProbe::cancel() {
  running_ = false;
  for (const auto& task : tasks_) task->cancel();
}

void JProbe::onVerified(JVerifyTask& task) {
  if (!running_) return;
  // What an authenticated connection learnt of the proxy belongs to the spec it was a copy of.
  if (spec_ && task.spec()) spec_->auth = task.spec()->auth;
  cancel();
  if (listener_) listener_->onProbeConnected(*this);
}

void JProbe::onVerifyFailed(JVerifyTask&, const ZTResult& result) {
  if (!running_) return;
  if (outstanding_ > 0) --outstanding_;
  if (outstanding_ > 0) return;
  running_ = false;
  if (listener_) listener_->onProbeFailed(*this, result);
}

// ---- protocol ----

int32_t JJediProtocol::rank(const ConnSpec* spec, const JAttemptInfo* outcome) const {
  return specRank(spec, outcome != nullptr, outcome != nullptr && outcome->ping);
}

std::shared_ptr<JProbe> JJediProtocol::createProbe(const JPortList& ports, size_t index) const {
  if (index >= ports.size() || ports[index] <= 0 || ports[index] > 0xFFFF) return nullptr;
  const auto port = static_cast<uint16_t>(ports[index]);
  if (port == kTlsPort) return std::make_shared<JProbe>(JProbe::Kind::ePort443, port);
  if (port == kHttpPort && holds(ports, kTlsPort)) return std::make_shared<JProbe>(JProbe::Kind::eCombined80And443, port);
  return std::make_shared<JProbe>(JProbe::Kind::eSinglePort, port);
}

std::shared_ptr<JProbe> JJediProtocol::createProbeForSpec(const ConnSpecPtr& spec, const JProbeRequest& request,
                                                          const JPortList& ports) const {
  if (!spec || ports.empty()) return nullptr;
  const bool tls = holds(ports, kTlsPort);
  const int32_t chosen = tls ? kTlsPort : ports.front();
  if (chosen <= 0 || chosen > 0xFFFF) return nullptr;
  std::shared_ptr<JProbe> probe;
  if (tls && spec->Method == ConnMethod::eDirect) {
    probe = std::make_shared<JProbe>(JProbe::Kind::eCombinedDirect, static_cast<uint16_t>(chosen), spec);
  } else if (spec->Method == ConnMethod::eProxy) {
    probe = std::make_shared<JProbe>(JProbe::Kind::eProxy, static_cast<uint16_t>(chosen), spec);
  }
  if (probe) probe->setRequest(request);
  return probe;
}

}  // namespace comm::dodiv
