#include "LinkAgreement.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "session/dstate/PacketMappers.h"
#include "session/dstate/ViewMappers.h"

namespace standin {

namespace {

constexpr int32_t kNone = comm::session::mcast::CarryValue::eNone;
constexpr int32_t kBlock = comm::session::mcast::CarryValue::eBlock;
constexpr int32_t kUnblock = comm::session::mcast::CarryValue::eUnblock;
// A neighbour's channel that is not routable yet; the request stays and is answered later.
constexpr ZTResultCode kRoutingIncomplete = 2013;
constexpr ZTResultCode kRoutingFailed = 2020;
constexpr ZTResultCode kUnhandledMode = 2026;
constexpr ZTResultCode kNoAssertion = 2022;

bool sameSides(const P2PSide& a, const P2PSide& b) { return a.asserted == b.asserted && a.mirrored == b.mirrored; }

void keepFirst(ZTResult& first, const ZTResult& result) {
  if (result.isError() && !first.isError()) first = result;
}

}  // namespace

LinkAgreement::LinkAgreement(ILinkEnd& end, const LinkChannels& channels)
    : end_(end),
      channels_(channels),
      tag_(standinTagFor(end.core().sessionId(), channels.neighbor)),
      engine_(nullptr, tag_) {}

std::shared_ptr<comm::logging::deprecated::MCLogTag> LinkAgreement::standinTagFor(int64_t sessionId, int32_t neighbor) {
  ZTString prefix;
  prefix.format(u"LinkAgreement[%d]::", neighbor);
  const comm::logging::SessionTag tag(sessionId, prefix.c_str());
  return std::make_shared<comm::logging::deprecated::MCLogTag>(tag.text());
}

ZTResult LinkAgreement::buildViews() {
  dstate::IStateSessionCore& core = end_.core();
  auto local = std::make_shared<dstate::ComposedViewCollection<P2PChannelElement>>();
  localInput_ = std::make_shared<dstate::LocalViewInput<P2PChannelElement>>(core.participantId(), core.entityType());
  auto localOutput =
      std::make_shared<dstate::DirectViewOutput<P2PChannelElement>>(kOutputId, localInput_->visibleView());
  localOutput->addMapper(std::make_shared<dstate::PacketOutputMapper<P2PChannelElement>>(
      core.channelService(), nullptr, channels_.local, dstate::PacketConfig{kLevel, core.getVersion(), kPerPacket},
      tag_));
  local->addInput(localInput_);
  local->addOutput(localOutput);

  auto reader = std::make_shared<dstate::PacketInputMapper<P2PChannelElement>>(core.channelService(), nullptr,
                                                                               channels_.peer, kLevel, tag_);
  ZTResult result = reader->subscribe();
  if (result.isError()) return result;
  auto peer = std::make_shared<dstate::ComposedViewCollection<P2PChannelElement>>();
  peerInput_ = std::make_shared<dstate::ManagedViewInput<P2PChannelElement>>(channels_.neighbor, 0, reader);
  auto peerOutput = std::make_shared<dstate::DirectViewOutput<P2PChannelElement>>(kOutputId, peerInput_->visibleView());
  peerOutput->addMapper(std::make_shared<dstate::ListenerOutputMapper<P2PChannelElement>>(kOutputId, this));
  peer->addInput(peerInput_);
  peer->addOutput(peerOutput);
  engine_.add(local);
  engine_.add(peer);
  const auto target = core.createNotifyTarget();
  if (target) engine_.net().addForward(target);
  return ZTError::eNoError;
}

ZTResult LinkAgreement::init() {
  dstate::IStateSessionCore& core = end_.core();
  ChannelElement local;
  ChannelElement peer;
  ZTResult result = dstate::buildInfrastructureChannel(channels_.local, local);
  if (!result.isError()) result = dstate::buildInfrastructureChannel(channels_.peer, peer);
  if (!result.isError()) result = core.activateChannel(local);
  if (!result.isError()) result = core.subscribeChannel(peer);
  if (!result.isError()) result = buildViews();
  Record localRecord;
  Record peerRecord;
  if (!result.isError()) result = create(local, false, localRecord);
  if (!result.isError()) result = create(peer, false, peerRecord);
  if (!result.isError()) result = carryUnblock(peer, false);
  if (result.isError()) return result;
  // This end's own link channel opens without waiting for the neighbour.
  localSide(*localRecord).mirrored = kUnblock;
  return carryUnblock(local, false);
}

std::shared_ptr<P2PChannelElement> LinkAgreement::localRecord(const ChannelUUId& channel) const {
  return localInput_ ? localInput_->sourceView()->find(ChannelElement(channel, 1, nullptr, nullptr).getKey()) : nullptr;
}

std::shared_ptr<P2PChannelElement> LinkAgreement::peerRecord(const ChannelUUId& channel) const {
  return peerInput_ ? peerInput_->visibleView()->find(ChannelElement(channel, 1, nullptr, nullptr).getKey()) : nullptr;
}

bool LinkAgreement::isInSync(const P2PChannelElement& record) const {
  const auto peer = peerRecord(record.channel());
  return peer && sameSides(peer->left, record.left) && sameSides(peer->right, record.right);
}

bool LinkAgreement::sends(const ChannelUUId& channel) const {
  const auto record = localRecord(channel);
  return record && localSide(*record).asserted == kUnblock;
}

bool LinkAgreement::receives(const ChannelUUId& channel) const {
  const auto record = localRecord(channel);
  return record && peerSide(*record).asserted == kUnblock;
}

ZTResult LinkAgreement::create(const ChannelElement& channel, bool advertised, Record& out) {
  out = localRecord(channel.channel());
  if (out) return ZTError::eNoError;
  out.reset(new (std::nothrow) P2PChannelElement(channel, advertised));
  if (!out) return ZTError::eNoMemory;
  const ZTResult result = localInput_->sourceView()->insert(out);
  if (result.isError()) {
    comm::logging::logResult(result, ZTLogLevel::eError, *tag_, u"_create: failed to create element for channel %d:%d",
                             channel.author, channel.channelNumber);
    out.reset();
    return result;
  }
  changed(*out);
  return ZTError::eNoError;
}

ZTResult LinkAgreement::flowRequest(int32_t action, const P2PChannelElement& record, int32_t& left,
                                    int32_t& right) const {
  const bool author = record.author == end_.core().participantId() || record.channel() == channels_.local;
  int32_t local = kBlock;
  int32_t peer = kBlock;
  if (record.mode == 6) {
    local = peer = action;
  } else if (record.mode >= 1 && record.mode <= 4) {
    (author ? local : peer) = action;
  } else if (record.mode == 5) {
    (author ? peer : local) = action;
  } else {
    comm::logging::logLevel(ZTLogLevel::eError, *tag_,
                            u"_getFlowCarryRequestParams: invalid or unhandled mode %d for channel %d:%d", record.mode,
                            record.author, record.channelNumber);
    return kUnhandledMode;
  }
  left = localIsLeft() ? local : peer;
  right = localIsLeft() ? peer : local;
  return ZTError::eNoError;
}

ZTResult LinkAgreement::request(const ChannelElement& channel, bool advertised, int32_t action) {
  Record record;
  ZTResult result = create(channel, advertised, record);
  if (result.isError()) return result;
  int32_t left = kNone;
  int32_t right = kNone;
  result = flowRequest(action, *record, left, right);
  if (result.isError()) return result;
  if (isInSync(*record)) {
    // A side already as asked, with nothing pending, needs nothing.
    if (left == record->left.mirrored && record->left.pending == kNone) left = kNone;
    if (right == record->right.mirrored && record->right.pending == kNone) right = kNone;
    if (left == kNone && right == kNone) return ZTError::eNoError;
  }
  record->left.pending = left;
  record->right.pending = right;
  result = carryLocal(*record, left, right);
  if (!result.isError()) changed(*record);
  return result;
}

ZTResult LinkAgreement::carryLocal(P2PChannelElement& record, int32_t left, int32_t right) {
  if (record.left.asserted == kNone && record.right.asserted == kNone) {
    const ZTResult carried = end_.carry(record.channel());
    if (carried.isError()) {
      comm::logging::logResult(carried, ZTLogLevel::eError, *tag_, u"_carryLocal: failed to carry channel %d:%d",
                               record.author, record.channelNumber);
      return carried;
    }
    record.left.asserted = kBlock;
    record.right.asserted = kBlock;
  }
  const int32_t local = localIsLeft() ? left : right;
  const int32_t peer = localIsLeft() ? right : left;
  const ZTResult result = local == kNone ? ZTResult(ZTError::eNoError) : localSend(record, local);
  if (peer != kNone) peerSide(record).asserted = peer;
  return result;
}

ZTResult LinkAgreement::localSend(P2PChannelElement& record, int32_t value) {
  P2PSide& side = localSide(record);
  // Sending switches only once the neighbour asserted the same for this side.
  if (side.mirrored != value) return ZTError::eNoError;
  const ZTResult result = value == kBlock ? end_.block(record.channel()) : end_.unblock(record.channel());
  if (result.isError()) {
    comm::logging::logResult(result, ZTLogLevel::eError, *tag_,
                             value == kBlock ? u"_localSendBlock: failed to block channel %d:%d"
                                             : u"_localSendUnblock: failed to unblock channel %d:%d",
                             record.author, record.channelNumber);
    return result;
  }
  side.asserted = value;
  return ZTError::eNoError;
}

ZTResult LinkAgreement::sync(const P2PChannelElement& peer, P2PChannelElement& local) {
  if (peer.left.asserted == kNone || peer.right.asserted == kNone) return kNoAssertion;
  const P2PChannelElement before = local;
  local.left.mirrored = peer.left.asserted;
  local.right.mirrored = peer.right.asserted;
  int32_t confirmed[2] = {kNone, kNone};
  for (int32_t index : {0, 1}) {
    P2PSide& side = local.side(index);
    if (side.pending != kNone && side.pending == side.mirrored) {
      confirmed[index] = side.pending;
      side.pending = kNone;
    }
  }
  ZTResult result = ZTError::eNoError;
  if (confirmed[0] != kNone || confirmed[1] != kNone) result = carryLocal(local, confirmed[0], confirmed[1]);
  if (local.left.packed() != before.left.packed() || local.right.packed() != before.right.packed()) changed(local);
  return result;
}

ZTResult LinkAgreement::answer(const P2PChannelElement& peer, Record& local) {
  if (peer.left.pending == kNone && peer.right.pending == kNone) return ZTError::eNoError;
  if (!local) {
    ChannelElement routed;
    const ZTResult result = end_.route(peer, routed);
    if (result.getCode() == kRoutingIncomplete) {
      comm::logging::logLevel(ZTLogLevel::eInfo, *tag_, u"handleRequest: routing incomplete for channel %d:%d",
                              peer.author, peer.channelNumber);
      return ZTError::eNoError;
    }
    if (result.isError()) {
      comm::logging::logLevel(ZTLogLevel::eError, *tag_, u"handleRequest: routing failed for channel %d:%d",
                              peer.author, peer.channelNumber);
      return kRoutingFailed;
    }
    const ZTResult made = create(routed, peer.advertised, local);
    if (made.isError()) return made;
    local->left.mirrored = peer.left.asserted;
    local->right.mirrored = peer.right.asserted;
  }
  const ZTResult result = carryLocal(*local, peer.left.pending, peer.right.pending);
  if (!result.isError()) changed(*local);
  return result;
}

ZTResult LinkAgreement::retry(const ChannelUUId& channel) {
  const auto peer = peerRecord(channel);
  Record local = localRecord(channel);
  if (!peer || local) return ZTError::eNoError;
  return answer(*peer, local);
}

void LinkAgreement::handleViewChange(int32_t, const View& view, const dstate::KeySet<P2PChannelElement>& keys) {
  for (const auto& key : keys) {
    const auto peer = view.find(key);
    if (!peer) continue;
    Record local = localRecord(peer->channel());
    ZTResult first = ZTError::eNoError;
    if (local) keepFirst(first, sync(*peer, *local));
    keepFirst(first, answer(*peer, local));
    if (first.isError())
      comm::logging::logResult(first, ZTLogLevel::eError, *tag_,
                               u"handleViewChange: failed to handle change for channel %d:%d", peer->author,
                               peer->channelNumber);
  }
}

}  // namespace standin
