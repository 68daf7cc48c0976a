/*
 * Exchanges messages with the bandwidth manager on behalf of one shaped connection. Opening sends
 * a register message per configured direction; the replies fill in the ids, which later requests
 * and releases carry and by which grants are matched. Until a direction has its id, a request is
 * answered locally. The factory takes the dispatcher from the caller or from the calling thread's
 * session agent.
 */
#include "comm/io/bandwidth/ShapingFactory.h"

#include <new>

#include "comm/mcapi/ISessionAgent.h"
#include "comm/queue/QueueDispatcher.h"

namespace comm::io::bandwidth {

BandwidthRegistration::BandwidthRegistration(IBandwidthCallback* callback, queue::QueueDispatcher& dispatcher)
    : callback_(callback),
      dispatcher_(dispatcher),
      ownQueueId_(dispatcher.queueId()),
      managerOutbox_(dispatcher.outbox(kBandwidthManagerQueue)) {}

// The dispatcher was given a plain pointer to this object, so the handler must be removed before
// the object goes.
BandwidthRegistration::~BandwidthRegistration() {
  release();
  dispatcher_.removeHandler(kBandwidthMessageType, this);
}

ZTResult BandwidthRegistration::send(int32_t subtype, int32_t id, int32_t sender, uint64_t cookie,
                                     const BandwidthRecord* record) {
  std::shared_ptr<BandwidthMessage> message(new (std::nothrow) BandwidthMessage());
  if (!message) return ZTError::eNoMemory;
  message->subtype = subtype;
  message->registrationId = id;
  message->senderQueueId = sender;
  message->cookie = cookie;
  if (record) message->record = *record;
  managerOutbox_.push(std::move(message));
  return ZTError::eNoError;
}

ZTResult BandwidthRegistration::open() {
  // The flag keeps a repeated open from adding the handler twice; the register messages are sent
  // again all the same.
  if (!open_) dispatcher_.addHandler(kBandwidthMessageType, this);
  open_ = true;
  if (!callback_) return ZTError::eNoError;
  for (const auto& [direction, record] : callback_->shapingConfig().records) {
    // The assigned reply is told apart by its cookie alone, so the cookie must follow the record's
    // direction.
    const uint64_t cookie = record.direction == Direction::eDownstream ? kDownstreamCookie : kUpstreamCookie;
    BandwidthRecord registered = record;
    registered.registrationId = 0;
    ZTResult result = send(BandwidthSubtype::eRegister, 0, ownQueueId_, cookie, &registered);
    // Directions already sent stay registered with the manager, and the handler stays in place.
    if (result.isError()) return result;
  }
  return ZTError::eNoError;
}

// A failed send keeps its id, so a later release tries it again, and the other direction is still
// released. Ids already sent are zeroed, which makes a second call, such as the destructor's, send
// nothing for them.
ZTResult BandwidthRegistration::release() {
  ZTResult first(ZTError::eNoError);
  for (int32_t* id : {&upstreamId_, &downstreamId_}) {
    if (*id == 0) continue;
    ZTResult result = send(BandwidthSubtype::eRelease, *id, 0, 0, nullptr);
    if (result.isError()) {
      if (!first.isError()) first = result;
      continue;
    }
    *id = 0;
  }
  return first;
}

ZTResult BandwidthRegistration::request(int32_t id, const BandwidthRecord& record, bool upstream) {
  // With no id yet, an upstream demand of 800 becomes setOwnGrant(800) at once and no message goes
  // out.
  if (id == 0) {
    if (callback_) {
      if (upstream)
        callback_->setOwnGrant(static_cast<uint32_t>(record.demand));
      else
        callback_->setPeerGrant(static_cast<uint32_t>(record.demand));
    }
    return ZTError::eNoError;
  }
  BandwidthRecord sent = record;
  sent.registrationId = id;
  return send(BandwidthSubtype::eRequest, id, ownQueueId_, 0, &sent);
}

ZTResult BandwidthRegistration::requestUpstream(const BandwidthRecord& record) {
  return request(upstreamId_, record, true);
}

ZTResult BandwidthRegistration::requestDownstream(const BandwidthRecord& record) {
  return request(downstreamId_, record, false);
}

void BandwidthRegistration::handle(int32_t, const std::shared_ptr<queue::IQueueMessage>& message) {
  if (!message || message->type() != kBandwidthMessageType) return;
  const auto& m = static_cast<const BandwidthMessage&>(*message);
  switch (m.subtype) {
    case BandwidthSubtype::eAssigned:
      if (m.cookie == kUpstreamCookie) upstreamId_ = m.registrationId;
      if (m.cookie == kDownstreamCookie) downstreamId_ = m.registrationId;
      return;
    case BandwidthSubtype::eGrant:
      if (!callback_) return;
      // Zero marks a slot without an id, so without this test a grant carrying id 0 would match an
      // unassigned direction.
      if (m.registrationId != 0 && m.registrationId == upstreamId_)
        callback_->setOwnGrant(m.value);
      else if (m.registrationId != 0 && m.registrationId == downstreamId_)
        callback_->setPeerGrant(m.value);
      return;
    case BandwidthSubtype::eUnclaimed:
      if (!callback_) return;
      // Unclaimed bandwidth is routed by direction, not by id, so it is passed on even before an
      // id is assigned.
      if (m.direction == Direction::eUpstream) callback_->setOwnUnclaimed(m.value);
      if (m.direction == Direction::eDownstream) callback_->setPeerUnclaimed(m.value);
      return;
    default:
      return;
  }
}

ZTResult ShapingFactory::create(IBandwidthCallback* callback, queue::QueueDispatcher& dispatcher,
                                std::shared_ptr<BandwidthRegistration>& out) {
  out.reset(new (std::nothrow) BandwidthRegistration(callback, dispatcher));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ShapingFactory::create(IBandwidthCallback* callback, std::shared_ptr<BandwidthRegistration>& out) {
  // The agent is looked up per thread, so this must run on a thread that has one.
  ISessionAgent* agent = getThreadSessionAgent();
  queue::QueueDispatcher* dispatcher = agent ? agent->queueDispatcher() : nullptr;
  if (!dispatcher) return ZTError::eNullPointer;
  return create(callback, *dispatcher, out);
}

}  // namespace comm::io::bandwidth
