#include "comm/transport/KeepAliveStack.h"

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/schedule/SchedulingService.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;

void KeepAliveConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"sendPeriod", sendPeriod);
  config::addConfigPair(pairs, u"timeout", timeout);
  config::addConfigPair(pairs, u"checkPeriod", checkPeriod);
}

void KeepAliveStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  LayerStats::describe(pairs, options);
  stats::addPair(pairs, ZTString(), u"activityChecks", static_cast<uint64_t>(activityChecks));
}

namespace {
// The timed task's action; it keeps the layer alive until the task is cancelled.
class ActivityCheck : public schedule::timed::ITimedTask::IAction {
 public:
  explicit ActivityCheck(std::shared_ptr<KeepAliveStack> layer) : layer_(std::move(layer)) {}
  int32_t actionType() const override { return schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override {
    layer_->checkActivity();
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<KeepAliveStack> layer_;
};
}  // namespace

KeepAliveStack::KeepAliveStack(std::shared_ptr<KeepAliveConfig> config, std::shared_ptr<KeepAliveStats> stats,
                               AdjustedTime* clock)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      clock_(clock ? clock : &AdjustedTime::instance()) {}

KeepAliveStack::~KeepAliveStack() { cancelCheck(); }

TVQ_HOT_PATH uint64_t KeepAliveStack::now() const { return static_cast<uint64_t>(clock_->now(TimeUnit::eSeconds)); }

ZTResult KeepAliveStack::init() {
  auto self = std::static_pointer_cast<KeepAliveStack>(weak_from_this().lock());
  if (!self) return ZTError::eNullPointer;
  auto action = std::make_shared<ActivityCheck>(self);
  std::shared_ptr<schedule::timed::ITimedTask> task;
  ZTResult result =
      schedule::timed::createTimedTask(action, 0, static_cast<int64_t>(config_->checkPeriod) * 1000, task);
  if (result.isError()) return result;
  ISessionAgent* agent = getThreadSessionAgent();
  schedule::SchedulingService* service = agent ? agent->schedulingService() : nullptr;
  if (!service) return ZTError::eNullPointer;
  result = service->schedule(task);
  if (result.isError()) return result;
  check_ = std::move(task);
  return ZTError::eNoError;
}

void KeepAliveStack::cancelCheck() {
  if (!check_) return;
  check_->cancel();
  check_.reset();
}

bool KeepAliveStack::isSendDue() const { return sendDueAt(now()); }

bool KeepAliveStack::hasFailed() const { return failedAt(now()); }

TVQ_HOT_PATH bool KeepAliveStack::sendDueAt(uint64_t now) const { return now > lastSend_ + config_->sendPeriod; }

TVQ_HOT_PATH bool KeepAliveStack::failedAt(uint64_t now) const {
  if (lastSend_ == 0 && lastReceive_ == 0) return false;
  return now >= lastReceive_ + config_->timeout;
}

void KeepAliveStack::checkActivity() {
  ++stats_->activityChecks;
  if (isSendDue()) stack::notifyOwner(stackContext());
}

stack::StackPacketPtr KeepAliveStack::makeKeepAlive() {
  stack::StackPacketPtr packet;
  ZTResult result = stack::makePacket(std::make_shared<ZTMemBlock>(), packet);
  if (!result.isError()) result = packet->pushFixed(KeepAliveHeader(kKeepAliveMarker));
  if (!result.isError()) return packet;
  ++stats_->drops;
  logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error creating keep-alive packet");
  return nullptr;
}

void KeepAliveStack::explicitHeaderFailed(ZTResultCode code) {
  logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: Encountered error adding explicit header");
  ++stats_->drops;
}

// One reading serves the whole pull: its packets leave at once.
TVQ_HOT_PATH bool KeepAliveStack::startPull(uint64_t time) {
  if (!failedAt(time)) return true;
  logLevel(ZTLogLevel::eError, logPrefix(), u"pull: keep-alive failure");
  stack::raiseError(stackContext());
  return false;
}

TVQ_HOT_PATH void KeepAliveStack::pull(PacketList& packets) {
  const uint64_t time = now();
  if (!startPull(time)) return;
  const size_t before = packets.size();
  ZTResult result = links().pull(packets);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error pulling packets from top stack");
  stats_->pulls.add(static_cast<int64_t>(packets.size() - before));
  if (packets.size() == before) {
    if (sendDueAt(time))
      if (stack::StackPacketPtr keepAlive = makeKeepAlive()) packets.push_back(std::move(keepAlive));
  } else if (config_->explicitHeader) {
    for (size_t i = before; i < packets.size(); ++i) {
      if (!packets[i]) continue;
      const ZTResultCode code = packets[i]->pushFixedCode(KeepAliveHeader(kKeepAliveDataMarker));
      if (code > ZTError::eNoError) explicitHeaderFailed(code);
    }
  }
  if (packets.size() > before) lastSend_ = time;
}

TVQ_HOT_PATH void KeepAliveStack::pullTrain(stack::PacketTrain& train) {
  const uint64_t time = now();
  if (!startPull(time)) return;
  const size_t before = train.size();
  const ZTResultCode code = pullTrainUp(train);
  if (code > ZTError::eNoError)
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"pull: error pulling packets from top stack");
  stats_->pulls.add(static_cast<int64_t>(train.size() - before));
  if (train.size() == before) {
    // The keep-alive joins as a car of its own.
    if (sendDueAt(time))
      if (stack::StackPacketPtr keepAlive = makeKeepAlive()) train.append(std::move(keepAlive));
  } else if (config_->explicitHeader) {
    for (size_t i = before; i < train.size(); ++i) {
      const ZTResultCode code = train.pushFixed(i, KeepAliveHeader(kKeepAliveDataMarker));
      if (code > ZTError::eNoError) explicitHeaderFailed(code);
    }
  }
  if (train.size() > before) lastSend_ = time;
}

bool KeepAliveStack::unreadable(ZTResultCode code) {
  ++stats_->drops;
  logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"push: failed to deserialize header");
  return false;
}

TVQ_HOT_PATH void KeepAliveStack::pushed(ZTResultCode code) const {
  if (code > ZTError::eNoError) logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"push: Error pushing packets to top stack");
}

TVQ_HOT_PATH void KeepAliveStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  if (packets.empty()) return;
  lastReceive_ = now();
  // The caller's list is spent: the packets to deliver move to its front and go on in it.
  size_t deliver = 0;
  for (auto& packet : packets) {
    if (!packet) continue;
    KeepAliveHeader header;
    const ZTResultCode code = config_->explicitHeader ? packet->popFixedCode(header) : packet->peekFixedCode(header);
    if (!admit(code, header)) continue;
    if (&packets[deliver] != &packet) packets[deliver] = std::move(packet);
    ++deliver;
  }
  packets.resize(deliver);
  if (!packets.empty()) pushed(links().push(packets).getCode());
}

TVQ_HOT_PATH void KeepAliveStack::pushTrain(stack::PacketTrain& train) {
  stats_->pushes.add(static_cast<int64_t>(train.size()));
  if (train.empty()) return;
  lastReceive_ = now();
  // The cars to deliver close up at the train's front and go on in it.
  size_t deliver = 0;
  const size_t cars = train.size();
  const bool explicitHeader = config_->explicitHeader;
  for (size_t i = 0; i < cars; ++i) {
    KeepAliveHeader header;
    const ZTResultCode code = explicitHeader ? train.popFixed(i, header) : train.peekFixed(i, header);
    if (!admit(code, header)) continue;
    if (deliver != i) train.car(deliver) = train.car(i);
    ++deliver;
  }
  train.truncate(deliver);
  if (!train.empty()) pushed(pushTrainUp(train));
}

void KeepAliveStack::handleInbound(const stack::IStackEvent& event) {
  switch (event.type()) {
    case stack::EventType::eStart:
      lastSend_ = lastReceive_ = now();
      return;
    case stack::EventType::eClose:
      cancelCheck();
      return;
    default:
      logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
  }
}

void KeepAliveStack::handleOutbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleOutbound: received spurious event: %d", event);
}

}  // namespace comm::transport
