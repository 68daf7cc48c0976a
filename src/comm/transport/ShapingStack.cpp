/*
 * Limits how many bytes leave a transport stack per 100 ms, or passes packets straight through
 * while no token bucket is attached. A shaped pull moves packets from the layers above into a
 * queue and cuts the queue into chunks paid for with tokens; bytes the tokens do not cover wait
 * for a later pull. Tokens come back by the clock, which is read at each pull and by a repeating
 * task that also wakes the owner while bytes wait. Received packets are not shaped.
 */
#include "comm/transport/ShapingStack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/schedule/SchedulingService.h"

namespace comm::transport {

namespace Direction = io::bandwidth::Direction;
namespace ShapingPolicy = io::bandwidth::ShapingPolicy;
namespace ShapingRole = io::bandwidth::ShapingRole;
using logging::logLevel;
using logging::logResult;
using stack::PacketList;

void ShapingStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  LayerStats::describe(pairs, options);
  static const char16_t* const kGrant[2] = {u"grant::upstream", u"grant::downstream"};
  static const char16_t* const kUnclaimed[2] = {u"unclaimedBandwidth::upstream", u"unclaimedBandwidth::downstream"};
  for (int i = 0; i < 2; ++i)
    if (grant[i]) stats::addPair(pairs, ZTString(), kGrant[i], uint64_t{*grant[i]});
  for (int i = 0; i < 2; ++i)
    if (unclaimedBandwidth[i]) stats::addPair(pairs, ZTString(), kUnclaimed[i], uint64_t{*unclaimedBandwidth[i]});
}

namespace {
// The layer holds the task through refill_, so the action refers back weakly; a strong reference
// could keep the layer alive as long as the task exists. Once the layer is gone, execute does
// nothing and still reports success.
class RefillAction : public schedule::timed::ITimedTask::IAction {
 public:
  explicit RefillAction(std::weak_ptr<ShapingStack> layer) : layer_(std::move(layer)) {}
  int32_t actionType() const override { return schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override {
    if (auto layer = layer_.lock()) layer->refillTokens();
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<ShapingStack> layer_;
};

const char16_t* nameOr(const char16_t* name) { return name ? name : u"?"; }
}  // namespace

ShapingStack::ShapingStack(std::shared_ptr<io::bandwidth::ShapingConfig> config, std::shared_ptr<ShapingStats> stats,
                           AdjustedTime* clock)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      clock_(clock ? clock : &AdjustedTime::instance()) {}

ShapingStack::~ShapingStack() { stopRefillTask(); }

ZTResult ShapingStack::init() {
  logLevel(ZTLogLevel::eInfo, logPrefix(), u"init: role=%s mode=%s policy=%s shapingSupported=%s",
           nameOr(io::bandwidth::roleName(config_->role)), nameOr(io::bandwidth::modeName(config_->mode)),
           nameOr(io::bandwidth::policyName(config_->policy)), u"No");
  if (config_->role == ShapingRole::eEP) {
    ownDirection_ = Direction::eUpstream;
    peerDirection_ = Direction::eDownstream;
  } else if (config_->role == ShapingRole::eCommSrv) {
    ownDirection_ = Direction::eDownstream;
    peerDirection_ = Direction::eUpstream;
  } else {
    return ZTError::eBadParameter;
  }
  auto it = config_->records.find(ownDirection_);
  if (it == config_->records.end()) return ZTError::eBadParameter;
  demand_ = baseDemand_ = static_cast<uint32_t>(it->second.demand);
  return ZTError::eNoError;
}

void ShapingStack::setRate(uint32_t kbps) {
  // Kilobits per second become bytes per 100 ms: 20 kbit/s gives 20 * 1000 / 80 = 250. The product
  // is taken in 64 bits, as it would overflow 32 bits from 4,294,968 kbit/s on.
  const uint32_t rate = static_cast<uint32_t>(uint64_t{kbps} * 1000 / 80);
  // The bucket is filled at once only when no rate was in force, which attachTokenBucket brings
  // about by clearing rate_; a later change takes effect at the next refill.
  if (!shaped_ || rate_ == 0) tokens_ = rate;
  rate_ = rate;
}

void ShapingStack::attachTokenBucket() {
  const auto& grant = stats_->grant[ownDirection_];
  shaped_ = true;
  rate_ = 0;
  setRate(grant ? *grant : demand_);
  nextRefill_ = 0;
}

void ShapingStack::setOwnGrant(uint32_t kbps) {
  // Recorded even while unshaped, so that a bucket attached later starts at this grant.
  stats_->grant[ownDirection_] = kbps;
  if (shaped_) setRate(kbps);
}
void ShapingStack::setPeerGrant(uint32_t kbps) { stats_->grant[peerDirection_] = kbps; }
void ShapingStack::setOwnUnclaimed(uint32_t kbps) { stats_->unclaimedBandwidth[ownDirection_] = kbps; }
void ShapingStack::setPeerUnclaimed(uint32_t kbps) { stats_->unclaimedBandwidth[peerDirection_] = kbps; }

bool ShapingStack::refillDue() {
  const int64_t now = nowMillis();
  // The first call only starts the period, since the bucket was filled when it was attached.
  if (nextRefill_ == 0) {
    nextRefill_ = now + kRefillPeriodMillis;
    return false;
  }
  if (now < nextRefill_) return false;
  tokens_ = rate_;
  // Steps over missed periods while keeping the 100 ms beat: due at 1,000 and called at 1,250, the
  // next refill moves by (250 / 100 + 1) * 100 = 300 to 1,300. However many periods passed, the
  // bucket is filled once.
  nextRefill_ += ((now - nextRefill_) / kRefillPeriodMillis + 1) * kRefillPeriodMillis;
  return true;
}

void ShapingStack::refillTokens() {
  // The result is not needed: a pull may already have refilled in this period, and waiting bytes
  // need a wake-up either way.
  refillDue();
  if (waiting()) stack::notifyOwner(stackContext());
}

void ShapingStack::startRefillTask() {
  if (refillTried_) return;
  // Set before the attempt, so that a failure or a thread without an agent does not lead to a new
  // try at each pull.
  refillTried_ = true;
  ISessionAgent* agent = getThreadSessionAgent();
  schedule::SchedulingService* service = agent ? agent->schedulingService() : nullptr;
  if (!service) return;  // no agent: the clock read at each pull still refills
  auto self = std::static_pointer_cast<ShapingStack>(weak_from_this().lock());
  std::shared_ptr<schedule::timed::ITimedTask> task;
  ZTResult result = schedule::timed::createTimedTask(std::make_shared<RefillAction>(self),
                                                     nowMillis() + kRefillPeriodMillis, kRefillPeriodMillis, task);
  if (!result.isError()) result = service->schedule(task);
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error scheduling or cancelling refill task");
    return;
  }
  refill_ = std::move(task);
}

void ShapingStack::stopRefillTask() {
  if (!refill_) return;
  refill_->cancel();
  refill_.reset();
}

// Under eCompletePull the loop ends with the first pull that adds nothing, and that empty pull is
// counted too; other policies pull once. After a failure the packets gathered so far stay in the
// list.
ZTResult ShapingStack::unshapedPull(PacketList& packets) {
  for (;;) {
    const size_t before = packets.size();
    ZTResult result = links().pull(packets);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"_unshapedPull: error pulling packets from top stack");
      return result;
    }
    const size_t added = packets.size() - before;
    stats_->pulls.add(static_cast<int64_t>(added));
    if (added == 0 || config_->policy != ShapingPolicy::eCompletePull) return ZTError::eNoError;
  }
}

ZTResult ShapingStack::pullIntoQueue() {
  PacketList pulled;
  ZTResult result = links().pull(pulled);
  stats_->pulls.add(static_cast<int64_t>(pulled.size()));
  // Packets that arrived before a failure are still queued. Null and empty ones are dropped, as
  // they add nothing to queuedBytes_, by which the layer decides whether anything waits.
  for (auto& packet : pulled) {
    if (!packet || packet->payloadSize() == 0) continue;
    queuedBytes_ += packet->payloadSize();
    queue_.push_back(std::move(packet));
  }
  return result;
}

// Fills one chunk across packet borders. The size must not exceed queuedBytes_, which emit
// ensures, because the block gets its full length before any copying. With packets of 300 and 500
// bytes and a size of 400, the chunk takes 300 from the first and 100 from the second;
// partialSent_ is then 100 and 400 bytes stay queued.
ZTResult ShapingStack::emitChunk(PacketList& packets, uint32_t size) {
  std::shared_ptr<ZTMemBlock> chunk(new (std::nothrow) ZTMemBlock());
  if (!chunk || chunk->resize(size) > ZTError::eNoError) return ZTError::eNoMemory;
  uint32_t filled = 0;
  while (filled < size && !queue_.empty()) {
    const ZTMemBlock& payload = *queue_.front()->payload();
    const uint32_t n = std::min(payload.size() - partialSent_, size - filled);
    std::memcpy(chunk->data() + filled, payload.data() + partialSent_, n);
    filled += n;
    partialSent_ += n;
    if (partialSent_ == payload.size()) {
      queue_.pop_front();
      partialSent_ = 0;
    }
  }
  queuedBytes_ -= filled;
  tokens_ = rate_ == 0 ? 0 : tokens_ - std::min(tokens_, filled);
  return stack::appendPacket(std::move(chunk), packets);
}

// A rate of 0 means no limit, so only the chunk maximum and the queue length count. Otherwise a
// remainder under 32 tokens is left unspent: 800 queued bytes with 250 tokens give one chunk of
// 250, and 550 wait for the refill.
void ShapingStack::emit(PacketList& packets) {
  while (waiting() && (rate_ == 0 || tokens_ >= kShapingMinTokens)) {
    const uint64_t limit = rate_ == 0 ? kShapingMaxChunk : std::min<uint32_t>(tokens_, kShapingMaxChunk);
    ZTResult result = emitChunk(packets, static_cast<uint32_t>(std::min<uint64_t>(limit, queuedBytes_)));
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"_shapedPull: error framing one or more packets");
      return;
    }
  }
}

void ShapingStack::shapedPull(PacketList& packets) {
  startRefillTask();
  refillDue();
  // Older bytes go out first. Tokens still left afterwards let the layer pull from above, and the
  // second emit spends them on what arrived.
  emit(packets);
  const bool complete = config_->policy == ShapingPolicy::eCompletePull;
  if (rate_ == 0 || tokens_ >= kShapingMinTokens || (complete && queuedBytes_ < lowWater_)) {
    ZTResult result = pullIntoQueue();
    if (result.isError())
      logResult(result, ZTLogLevel::eError, logPrefix(), u"_shapedPull: error pulling packets from top stack");
  }
  emit(packets);
}

void ShapingStack::pull(PacketList& packets) {
  if (shaped_)
    shapedPull(packets);
  else
    unshapedPull(packets);
}

void ShapingStack::push(PacketList& packets) {
  // Null packets are counted here although only the others go up.
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  PacketList deliver;
  for (const auto& packet : packets)
    if (packet) deliver.push_back(packet);
  if (deliver.empty()) return;
  ZTResult result = links().push(deliver);
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logPrefix(), u"_unshapedPush: error pushing packets to top stack");
    stack::raiseError(stackContext());
  }
}

void ShapingStack::handleInbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
}

}  // namespace comm::transport
