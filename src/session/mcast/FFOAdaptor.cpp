/*
 * Passes connection events of one neighbour to its failover agent and keeps the current and
 * proposed address index. A switch runs from proposeSwitch through switchStarted to either
 * connected or switchFailed, and switching_ marks the time between. start must come before
 * configure.
 */
#include "session/mcast/FFOAdaptor.h"

#include <new>

#include "net/ffo/CFFOAgent.h"

namespace comm::session::mcast {

FFOAdaptor::FFOAdaptor(const MCSDefinition& definition) : definition_(definition) {}

FFOAdaptor::~FFOAdaptor() = default;

void FFOAdaptor::reset() {
  current_ = -1;
  proposed_ = -1;
  switching_ = false;
}

bool FFOAdaptor::proposeSwitch(int32_t& index) {
  if (!agent_) return false;
  int32_t channel = -1;
  // Without a yes, neither index nor the earlier proposal changes; switchStarted later returns the
  // stored one.
  if (agent_->schedulerShouldReconnect(channel).getCode() != ZTStatus::eYes) return false;
  proposed_ = channel;
  index = channel;
  return true;
}

void FFOAdaptor::setEnabled(bool enabled) {
  if (!agent_) return;
  agent_->setReporting(enabled);
  enabled_ = enabled;
}

ZTResult FFOAdaptor::start() {
  if (agent_) return ZTError::ePreconditionFailed;
  agent_.reset(new (std::nothrow) CFFOAgent());
  if (!agent_) return ZTError::eNoMemory;
  agent_->setServers(definition_.isps, definition_.ips, definition_.ports);
  agent_->setReporting(false);
  enabled_ = false;
  reset();
  return ZTError::eNoError;
}

ZTResult FFOAdaptor::configure(const FFOParameters& parameters) {
  if (!agent_) return ZTError::ePreconditionFailed;
  agent_->Initialize(parameters);
  return ZTError::eNoError;
}

void FFOAdaptor::stop() {
  agent_.reset();
  enabled_ = false;
  reset();
}

void FFOAdaptor::connected(int32_t index) {
  if (!agent_) return;
  // The end of a switch is reported as a success of the reconnect, any other connection by its
  // index.
  if (switching_)
    agent_->reconnectSucceeded();
  else
    agent_->schedulerTellsFFOtheCurrentIP(index);
  current_ = index;
  switching_ = false;
}

int32_t FFOAdaptor::switchStarted() {
  if (!agent_) return -1;
  agent_->startReconnectSwitch();
  switching_ = true;
  return proposed_;
}

void FFOAdaptor::switchFailed(const ZTResult& result, bool wasGone) {
  if (!agent_) return;
  const int32_t code = result.getCode();
  // Code 12499 or a timeout gives kind 1, while 12500 gives kind 2.
  const int32_t kind = (code >= 12000 && code <= 12499) || code == ZTError::eTimeout ? 1 : 2;
  agent_->reconnectFailed(kind, result, wasGone);
  switching_ = false;
}

void FFOAdaptor::logStatistics() {
  if (agent_ && enabled_) agent_->logStatDB();
}

}  // namespace comm::session::mcast
