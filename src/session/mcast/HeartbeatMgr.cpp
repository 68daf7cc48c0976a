/*
 * Keeps the session in touch with its servers: it sends a heartbeat to each registered server at a
 * fixed interval and reads the strobes they send back to learn how far their clocks are from the
 * local one. The manager owns the timer and drives the helper from runQuantum, while the helper
 * holds the channels and the per-server times. registerSource adds a server to the shared table
 * that sending, strobe reading and the offset queries all use. init must come first, because it
 * fetches the channel service and arms the timer.
 */
#include "session/mcast/HeartbeatMgr.h"

#include <new>
#include <vector>

#include "comm/logging/CommLog.h"
#include "runtime/core/ZTMemReader.h"
#include "session/dstate/DistributedStateHelper.h"

namespace comm::session::mcast {

namespace {

// Strobe option tags.
constexpr uint8_t kEmptyOption = 0;
constexpr uint8_t kValueOption = 1;

// With a scheduler the timer uses the scheduler's own clock, so deadlines and the wake-ups it
// plans are measured alike; without one the host's clock serves.
AdjustedTime* timerClock(IHeartbeatHost& host) {
  schedule::SessionScheduler* scheduler = host.scheduler();
  return scheduler ? &scheduler->clock() : &host.clock();
}

// Keeps the earliest failure and drops later ones, so a loop can go on to the remaining servers
// and still report what went wrong first.
void keepHeartbeatFailure(ZTResult& first, const ZTResult& next) {
  if (!first.isError() && next.isError()) first = next;
}

}  // namespace

// The layout is an 8-byte time, then options of one tag byte each, where tag 1 carries 8 more
// bytes. A time followed by tag 0 and tag 1 with its value therefore takes 8 + 1 + 1 + 8 = 18
// bytes.
ZTResult parseStrobe(const ZTMemBlock& block, int64_t& serverTimeMs) {
  ZTMemReader reader(&block);
  ZTResult result = reader.readInt64(serverTimeMs);
  while (!result.isError() && reader.remaining() > 0) {
    uint8_t tag = 0;
    result = reader.readUInt8(tag);
    // The length of an unknown option cannot be known, so reading stops there. The result is still
    // a success, and the time read before it counts.
    if (result.isError() || (tag != kEmptyOption && tag != kValueOption)) break;
    if (tag == kValueOption) {
      // The value is read only to move past it to the next tag.
      int64_t unused = 0;
      result = reader.readInt64(unused);
    }
  }
  return result;
}

HeartbeatHelper::HeartbeatHelper(IHeartbeatHost& host)
    : host_(host), tag_(logging::SessionTag(host.sessionId(), u"HeartbeatHelper::")) {}

HeartbeatHelper::~HeartbeatHelper() {
  // wake_ is set only when init found a scheduler. The target is taken back so that the scheduler
  // does not keep it after the helper is gone.
  if (wake_ && host_.scheduler()) host_.scheduler()->removeNotifyTarget(wake_->id());
}

ZTResult HeartbeatHelper::init() {
  channels_ = host_.channelService();
  if (!channels_) return ZTError::eNoMemory;
  if (schedule::SessionScheduler* scheduler = host_.scheduler()) {
    wake_ = scheduler->createNotifyTarget();
    // Forwarding lets a notification on any strobe channel wake the session through the scheduler.
    net_.addForward(wake_);
  }
  return ZTError::eNoError;
}

ZTResult HeartbeatHelper::setupServerChannel(int32_t serverId, int32_t number) {
  ChannelElement channel;
  ZTResult result = dstate::buildInfrastructureChannel({serverId, number}, channel);
  if (result.isError()) return result;
  return host_.subscribeChannel(channel.channel(), channel.mode);
}

// The server enters the table only after both subscriptions succeed, so a failed call can be
// repeated in full. A repeated call for a known server returns early and keeps its recorded time.
ZTResult HeartbeatHelper::addServer(int32_t serverId) {
  if (servers_.count(serverId)) return ZTError::eNoError;
  if (!channels_) return ZTError::ePreconditionFailed;
  ZTResult result = setupServerChannel(serverId, WellKnownChannel::eStrobe);
  if (result.isError()) return result;
  result = channels_->subscribe({serverId, WellKnownChannel::eStrobe}, net_.getTarget(serverId));
  if (result.isError()) return result;
  // The next consumeStrobes reads every strobe channel, and the session is woken for it.
  net_.notify(0);
  servers_[serverId] = ServerTime{};
  return ZTError::eNoError;
}

void HeartbeatHelper::removeServer(int32_t serverId) {
  net_.removeTarget(serverId);
  servers_.erase(serverId);
  // Forgetting the last packet id means that a server added again starts with an epoch that
  // removes nothing.
  lastBeat_.erase(serverId);
}

// Replaces the previous heartbeat instead of piling up packets. If the first packet has id 5 and
// the next id 6, the first epoch adds {5} and removes nothing, and the second adds {6} and removes
// {5}. The packet itself is empty; its arrival is the message.
ZTResult HeartbeatHelper::sendEpoch(const types::ChannelUUId& channel) {
  std::shared_ptr<ChannelPacket> packet = channels_->createPacket(channel, std::make_shared<ZTMemBlock>());
  if (!packet) return ZTError::eNoMemory;
  // The epoch holds the new packet alone.
  IdSet removed;
  auto last = lastBeat_.find(channel.author);
  if (last != lastBeat_.end()) removed.insert(last->second);
  ZTResult result = channels_->publish(channel, IdSet{packet->id()}, removed);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_sendEpoch: failed to send a new epoch for channel %d:%d",
                       channel.author, channel.channel);
    return result;
  }
  // Stored only after a successful publish. After a failure the old id stays, so the next attempt
  // still removes the packet that was really published.
  lastBeat_[channel.author] = packet->id();
  return result;
}

ZTResult HeartbeatHelper::sendHeartbeats() {
  if (!channels_) return ZTError::ePreconditionFailed;
  ZTResult first = ZTError::eNoError;
  for (const auto& entry : servers_)
    keepHeartbeatFailure(first, sendEpoch({entry.first, WellKnownChannel::eHeartbeat}));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       u"sendHeartbeats: failed to send a heartbeat to one or more servers");
  return first;
}

ZTResult HeartbeatHelper::consumeStrobes() {
  if (servers_.empty() || !strobes_.isNotified()) return ZTError::eNoError;
  // Cleared before the pulls, so a notification that arrives during them is kept for the next
  // quantum.
  strobes_.clear();
  ZTResult first = ZTError::eNoError;
  std::vector<int32_t> ids;
  // The ids are copied because consumeStrobe writes to servers_ through recordServerTime while the
  // loop runs.
  for (const auto& entry : servers_) ids.push_back(entry.first);
  for (int32_t id : ids) keepHeartbeatFailure(first, consumeStrobe(id));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       u"consumeStrobes: failed to pull on one or more strobe channels");
  return first;
}

ZTResult HeartbeatHelper::consumeStrobe(int32_t serverId) {
  std::vector<std::shared_ptr<SetSync>> pulled;
  ZTResult result = channels_->pull({serverId, WellKnownChannel::eStrobe}, pulled);
  if (result.isError()) return result;
  if (pulled.empty() || !pulled.back()) return ZTError::eNoError;
  // Only the last pulled set counts; older strobes hold outdated times and are skipped.
  const SetSync& newest = *pulled.back();
  const size_t expected = newest.reference() ? newest.reference()->active().size() : 0;
  // The packets at hand must match the number of active ids in the reference, or the set is not
  // read at all. With 1 active id and 0 packets the answer is eInvalidType; with 2 of each it is
  // eBadProtocol below, since a strobe is exactly one packet with data.
  if (newest.packets().size() != expected) return ZTError::eInvalidType;
  if (expected != 1 || !newest.packets().front().second || !newest.packets().front().second->data())
    return ZTError::eBadProtocol;
  int64_t serverTime = 0;
  result = parseStrobe(*newest.packets().front().second->data(), serverTime);
  if (result.isError()) {
    const ZTMemBlock& block = *newest.packets().front().second->data();
    // More than 8 bytes means the time itself was there and an option failed, which earns the
    // extra warning. Either way the time is not recorded.
    if (block.size() > sizeof(int64_t))
      logging::logResult(result, ZTLogLevel::eWarning, tag_,
                         u"_consumeOptions: failed to parse all options from author %d", serverId);
    logging::logResult(result, ZTLogLevel::eWarning, tag_,
                       u"_consumeStrobe: failed to completely parse strobe from author %d", serverId);
    return result;
  }
  recordServerTime(serverId, serverTime);
  return ZTError::eNoError;
}

void HeartbeatHelper::recordServerTime(int32_t serverId, int64_t serverTimeMs) {
  // Zero counts as no time given and leaves the earlier record in place.
  if (serverTimeMs == 0) return;
  const int64_t now = host_.sessionClock().now(TimeUnit::eMilliseconds);
  // The offset is server time minus local time: a server at 10500 while the local clock shows
  // 10000 gives 500, so adding the offset to local time yields server time. The local time is kept
  // too, as the mark that a strobe has been recorded.
  servers_[serverId] = ServerTime{now, serverTimeMs - now};
}

HeartbeatMgr::HeartbeatMgr(IHeartbeatHost& host)
    : timer_(1, TimeUnit::eSeconds, timerClock(host)),
      tag_(logging::SessionTag(host.sessionId(), u"HeartbeatMgr::")) {
  helper_.reset(new (std::nothrow) HeartbeatHelper(host));
  if (host.scheduler()) timer_.attach(host.scheduler());
}

HeartbeatMgr::~HeartbeatMgr() {
  helper_.reset();
  timer_.clear(0);
}

ZTResult HeartbeatMgr::init() {
  if (!helper_) return ZTError::eNoMemory;
  ZTResult result = helper_->init();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"init: failed to initialize helper");
    return result;
  }
  // Armed only after the helper is ready, so the first heartbeat is due one interval after init
  // and not at once.
  timer_.set(0, kHeartbeatSeconds);
  return ZTError::eNoError;
}

ZTResult HeartbeatMgr::runQuantum() {
  if (!helper_) return ZTError::eNoMemory;
  ZTResult first = ZTError::eNoError;
  if (timer_.expired(0)) {
    first = helper_->sendHeartbeats();
    // Armed again even when sending failed, so a failing server is tried once per interval and not
    // in every quantum.
    timer_.set(0, kHeartbeatSeconds);
  }
  // Strobes are read in every quantum, whether or not a heartbeat was due or failed.
  keepHeartbeatFailure(first, helper_->consumeStrobes());
  if (first.isError()) logging::logResult(first, ZTLogLevel::eError, tag_, u"runQuantum: a quantum of trouble abounds");
  return first;
}

ZTResult HeartbeatMgr::getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) {
  if (entityType != EntityType::eMcs) return ZTError::eNoError;
  out.push_back({participantId, WellKnownChannel::eHeartbeat});
  out.push_back({participantId, WellKnownChannel::eStrobe});
  return ZTError::eNoError;
}

ZTResult HeartbeatMgr::registerSource(int32_t participantId, int32_t entityType) {
  if (entityType != EntityType::eMcs) return ZTError::eNoError;
  if (!helper_) return ZTError::eNoMemory;
  ZTResult first = helper_->addServer(participantId);
  // The heartbeat channel is set up even if the strobe side failed; the caller gets the first of
  // the two failures.
  keepHeartbeatFailure(first, helper_->setupServerChannel(participantId, WellKnownChannel::eHeartbeat));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_, u"registerSource: failed to register source %d", participantId);
  return first;
}

ZTResult HeartbeatMgr::unregisterSource(int32_t participantId) {
  if (helper_) helper_->removeServer(participantId);
  return ZTError::eNoError;
}

// Averages only servers with a recorded time. Offsets of 500 and -100 plus one silent server give
// 400 / 2 = 200, not 400 / 3. Integer division drops the fraction toward zero. With no recorded
// server the answer is eNotFound and offsetMs is left alone.
ZTResult HeartbeatMgr::getAverageOffset(int64_t& offsetMs) const {
  if (!helper_) return ZTError::eNotFound;
  int64_t sum = 0;
  int64_t count = 0;
  for (const auto& entry : helper_->servers())
    if (entry.second.localMs != 0) {
      sum += entry.second.offsetMs;
      ++count;
    }
  if (count == 0) return ZTError::eNotFound;
  offsetMs = sum / count;
  return ZTError::eNoError;
}

ZTResult HeartbeatMgr::getServerOffset(int32_t serverId, int64_t& offsetMs) const {
  if (!helper_) return ZTError::eNotFound;
  auto at = helper_->servers().find(serverId);
  if (at == helper_->servers().end()) return ZTError::eNotFound;
  offsetMs = at->second.offsetMs;
  return ZTError::eNoError;
}

// Lets a time learned by other means than a strobe enter the same table, under the same rule that
// zero is ignored.
ZTResult HeartbeatMgr::recordServerTime(int32_t serverId, int64_t serverTimeMs) {
  if (!helper_) return ZTError::eNoMemory;
  helper_->recordServerTime(serverId, serverTimeMs);
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
