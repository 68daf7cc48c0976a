#include "session/mcapi/MSession.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/MSessionChannels.h"
#include "session/mcast/EPSessionCore.h"

namespace comm::mcapi {

// The session's face towards the agent's monitor task; runs on the agent thread.
class MSession::Monitor : public IMonitorListener {
 public:
  explicit Monitor(MSession& session) : session_(session) {}
  bool isConnected() override { return session_.connected_; }
  void fatalError(int32_t code) override {
    if (session_.ended_.exchange(true)) return;
    session_.deliverOne(ListenerEventKind::eFatalError, code, 0);
  }
  void sessionEnded(int32_t value) override { session_.deliverOne(ListenerEventKind::eSessionEvent, value, 0, true); }
  void connectionStatus(int32_t status) override {
    session_.connected_ = status == 1;
    ztLog(ZTLogLevel::eDebug, nullptr, u"QELCrypto", u"MSession::_handleConnectionStatusEvent -> new connection status = %s",
          status == 1 ? u"eGood" : u"eBad");
    session_.deliverOne(ListenerEventKind::eConnectionStatus, status, 0);
  }
  void endpointSecurity(int32_t participantId) override {
    session_.deliverOne(ListenerEventKind::eEndpointSecurity, adapt::SecurityAdaptor::kSecurityFailure, participantId);
  }

 private:
  MSession& session_;
};

MSession::MSession(int64_t sessionId, const MParticipantInfo& participant, MSessionOptions options)
    : sessionId_(sessionId),
      participant_(participant),
      options_(std::move(options)),
      clock_(clockOrProcess(options_.clock)),
      tag_(sessionId, u"MSession::") {
  channelHost_ = std::make_unique<ChannelHost>(*this);
  channels_ = std::make_unique<MChannelTable>(*channelHost_);
  groupHost_ = std::make_unique<GroupHost>(*this);
}

MSession::~MSession() {
  if (joined_) leave();
  stopAgent();
  monitor_.reset();
  for (size_t i = 0; i < listeners_.size(); ++i)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"MSession::~MSession listener registered orphaned");
  listeners_.clear();
  // A plug-in may still hold a group: it must not reach the session any more.
  for (auto& [id, group] : groups_) group->detach();
  groups_.clear();
}

ZTResult MSession::init() {
  monitor_.reset(new (std::nothrow) Monitor(*this));
  if (!monitor_) return ZTError::eNoMemory;
  agent_ = SessionAgentFactory::create(sessionId_, static_cast<int32_t>(participant_.effectiveJoinValue()),
                                       participant_.joinBlock, monitor_.get(), options_.agent);
  if (!agent_ || !agent_->getSession()) return ZTError::eNullPointer;
  endpoint_ = agent_->getSession();
  if (!agent_->services()) return ZTError::eNullPointer;
  gate_.reset(new (std::nothrow) SessionGate(agent_->services()));
  helper_.reset(new (std::nothrow) MSessionHelper(*this));
  if (!gate_ || !helper_) return ZTError::eNoMemory;
  {
    ServiceGuard guard(*gate_);
    if (!guard.held()) return ZTError::eBadStatus;
    endpoint_->eventMgr()->addListener(helper_.get(), MSessionHelper::kEventMask);
  }
  IMonitorListener* monitor = monitor_.get();
  security_.reset(new (std::nothrow) adapt::SecurityAdaptor(
      sessionId_, [monitor](int32_t, int32_t participant) { monitor->endpointSecurity(participant); }));
  if (!security_) return ZTError::eNoMemory;
  std::shared_ptr<security::E2ESec> e2e;
  const ZTResult r = security::E2ESec::create(e2e);
  if (r.isError()) return r;
  security_->setE2ESec(std::move(e2e));
  return ZTError::eNoError;
}

void MSession::stopAgent() {
  if (!gate_ || !agent_) return;
  gate_->enterCritical();
  agent_->stop();
  gate_->detach();
  gate_->leaveCritical();
  endpoint_ = nullptr;
  if (security_) security_->setE2ESec(nullptr);
}

void MSession::catchUp(const std::shared_ptr<IMSessionListener>& listener) {
  session::mcast::EventList events;
  const ZTResult r = endpoint_->collectStateEvents(events);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, tag_, u"MSession::registerListener - couldn't get current events");
  helper_->handleEvents(events, listener.get());
}

ZTResult MSession::setCommParams(const ZTContainer& commParams) {
  if (joined_) return ZTError::ePreconditionFailed;
  commParams_ = commParams;
  return ZTError::eNoError;
}

ZTResult MSession::getParticipant(MParticipantInfo& participant) {
  participant = participant_;
  return ZTError::eNoError;
}

ZTResult MSession::getParticipantId(int32_t& participantId) {
  participantId = participant_.participantId;
  return ZTError::eNoError;
}

ZTResult MSession::readTime(int64_t& time) {
  auto* core = endpoint_ ? static_cast<mcast::EPSessionCore*>(endpoint_->getCore()) : nullptr;
  if (!core || !core->heartbeatMgr()) return ZTError::eNotFound;
  int64_t offset = 0;
  const ZTResult r = core->heartbeatMgr()->getAverageOffset(offset);
  if (r.isError()) return r;
  time = std::max(core->sessionClock().now(TimeUnit::eMilliseconds) + offset, lastTime_ + 1);
  lastTime_ = time;
  return ZTError::eNoError;
}

ZTResult MSession::getTime(int64_t& time) {
  if (!joined_) return ZTError::ePreconditionFailed;
  // The offsets change in the agent's quanta: read them under the guard.
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  return readTime(time);
}

ZTResult MSession::registerListener(const std::shared_ptr<IMSessionListener>& listener) {
  if (!joined_) return ZTError::ePreconditionFailed;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  if (!listener || listeners_.count(listener)) return MC_FLAG_ERROR(ZTError::eBadParameter);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSession::registerListener listener=%p create", listener.get());
  std::unique_ptr<MSessionListenerStruct> entry(new (std::nothrow) MSessionListenerStruct(listener));
  if (!entry) return ZTError::eNoMemory;
  listeners_.emplace(listener, std::move(entry));
  catchUp(listener);
  return ZTError::eNoError;
}

ZTResult MSession::unregisterListener(const std::shared_ptr<IMSessionListener>& listener) {
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  const ZTResult r = dropListenerQueue(listeners_, listener, guard);
  if (r.isError()) return r;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSession::unregisterListener listener=%p destroy", listener.get());
  return ZTError::eNoError;
}

void MSession::deliverToListeners(const ListenerEventList& events, const IMSessionListener* target) {
  if (events.empty()) return;
  if (target) {
    for (auto& [listener, entry] : listeners_) {
      if (listener.get() == target) return static_cast<void>(entry->queueCallback(events));
    }
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MSessionHelper::_deliverAppEvents: listener %p not registered", target);
    return;
  }
  for (auto& [listener, entry] : listeners_) entry->queueCallback(events);
}

void MSession::deliverOne(int32_t kind, int32_t a, int32_t b, bool timed) {
  auto event = std::make_shared<ListenerEvent>();
  event->kind = kind;
  event->a = a;
  event->b = b;
  if (timed && readTime(event->time).isError()) event->time = 0;
  deliverToListeners({event});
}

// Each waiting receive is woken and left to run: the agent thread calls this inside its quantum,
// and a broadcast would hold it (and the session with it) until every receiver had left its
// wait, while the receiver's next step needs that very session.
bool MSession::wakeReceivers() {
  bool woke = false;
  receiveLock_.enter();
  while (receiveCondition_.waiters() > 0 && receiveCondition_.signal() == ZTError::eNoError) woke = true;
  receiveLock_.leave();
  return woke;
}

uint32_t MSession::drawRandom() {
  uint32_t value = 0;
  if (options_.random) return options_.random(value) ? value : 0;
  std::shared_ptr<ZTRng> rng;
  if (ZTRng::create(rng).isError() || !rng || rng->getUInt32(value).isError()) return 0;
  return value;
}

}  // namespace comm::mcapi
