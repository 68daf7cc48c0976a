/*
 * Runs one thread that receives session events and passes them to the handlers registered for the
 * event's channel. addHandler and removeHandler maintain two structures under one lock:
 * receiveSet_, which tells the session what to listen on, and handlers_, which tells deliver whom
 * to call. Each pass either idles, delivers an event, times out or backs off after an error, and
 * the loop ends once the stop flag is seen.
 */
#include "screenshare/channels/MDispatcher.h"

#include <algorithm>

#include "runtime/core/ZTClock.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

// Shared by every dispatcher of the process: one back-off sequence and one log line per streak.
std::atomic<int32_t> gErrorWaitMs{MDispatcher::kFirstErrorWaitMs};
std::atomic<bool> gLogNextError{true};

void waitOnInterrupt(MDispatcher& dispatcher, int32_t ms) { dispatcher.waitForInterrupt(ms); }

}  // namespace

MDispatcher::MDispatcher(const std::shared_ptr<comm::mcapi::IMSession>& session, const ZTString& name,
                         ErrorWait errorWait)
    : ZTThread(ZTString::formatFromString(u"%s::MDispatcher", name.c_str()).c_str(), ZTComMode::eMultiThreaded),
      session_(session),
      lock_(u"MDispatcher"),
      errorWait_(errorWait ? std::move(errorWait) : ErrorWait(waitOnInterrupt)) {}

MDispatcher::~MDispatcher() {
  // Stopping first wakes the thread from an idle or back-off wait, so the join does not have to
  // sit through it.
  stop();
  if (isRunning().getCode() == ZTStatus::eYes) {
    const ZTResult r = join(kZTInfinite, false, false);
    channels::logIfError(ZTLogLevel::eError, r, ZT_HERE);
  }
}

int32_t MDispatcher::errorWaitMs() { return gErrorWaitMs.load(); }

void MDispatcher::resetErrorBackoff() {
  gErrorWaitMs.store(kFirstErrorWaitMs);
  gLogNextError.store(true);
}

comm::types::ChannelUUId MDispatcher::channelId(const std::shared_ptr<comm::mcapi::IMChannel>& channel) {
  comm::types::ChannelUUId id;
  const ZTResult r = channel ? channel->getUUID(id) : ZTResult(ztErrorAt(ZTError::eNullPointer, ZT_HERE));
  channels::logIfError(ZTLogLevel::eError, r, ZT_HERE);
  return id;
}

void MDispatcher::addHandler(const std::shared_ptr<comm::mcapi::IMChannel>& channel, IChannelEventHandler* handler) {
  ZTGuard<ZTMutex> guard(&lock_);
  const comm::types::ChannelUUId id = channelId(channel);
  // The set holds an id once however many handlers share the channel, whereas the list below keeps
  // duplicates.
  receiveSet_.insert(id);
  handlers_[id].push_back(handler);
}

void MDispatcher::removeHandler(const std::shared_ptr<comm::mcapi::IMChannel>& channel,
                                IChannelEventHandler* handler) {
  ZTGuard<ZTMutex> guard(&lock_);
  const comm::types::ChannelUUId id = channelId(channel);
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  std::erase(it->second, handler);
  // The empty list stays in handlers_; only the receive set decides whether the session is asked
  // about the channel.
  if (it->second.empty()) receiveSet_.erase(id);
}

ZTResult MDispatcher::stop() {
  // The flag is set before the interrupt, so a thread woken by it already finds the flag set.
  stopFlag_.store(true);
  interrupt();
  return ZTError::eNoError;
}

// Reads handlers_ without locking, so the caller must hold the lock, as pass does around deliver.
bool MDispatcher::isRegistered(const comm::types::ChannelUUId& id, IChannelEventHandler* handler) const {
  const auto it = handlers_.find(id);
  return it != handlers_.end() && std::find(it->second.begin(), it->second.end(), handler) != it->second.end();
}

void MDispatcher::deliver(const MChannelEvent& event) {
  const auto it = handlers_.find(event.channel());
  if (it == handlers_.end()) return;
  // Handlers may add or remove handlers while they run, which would invalidate iterators into the
  // live list.
  const HandlerList copy = it->second;
  for (IChannelEventHandler* handler : copy) {
    // A handler of this pass may have removed (and deleted) one that comes later in the copy.
    if (isRegistered(event.channel(), handler)) handler->handleEvent(event);
  }
}

void MDispatcher::backOff(const ZTResult& result) {
  // The exchange lets just one caller see true, so dispatchers failing at the same moment still
  // write one line between them.
  if (gLogNextError.exchange(false)) ztLogResultAt(ZTLogLevel::eError, result, ZT_HERE);
  const int32_t wait = gErrorWaitMs.load();
  errorWait_(*this, wait);
  // The waits run 100, 200, 400 and so on to 6,400 and 12,800; the last is no longer below 10,000,
  // so it repeats.
  if (wait < kDoublingLimitMs) gErrorWaitMs.store(wait * 2);
}

bool MDispatcher::logStopped() {
  if (!stopFlag_.load()) return false;
  ztLog(ZTLogLevel::eInfo, nullptr, channels::kLogCategory, u"- %s stopped.", threadName().c_str());
  return true;
}

bool MDispatcher::idle() {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (!receiveSet_.empty()) return false;
  }
  // Nothing to receive on: a session answers an empty set at once (success without an event here,
  // a null-pointer error across processes), so asking would spin or back off for nothing.
  waitForInterrupt(static_cast<int32_t>(kReceiveTimeoutMs));
  return true;
}

bool MDispatcher::pass() {
  if (idle()) return !logStopped();
  std::shared_ptr<comm::mcapi::MReceiveEvent> event;
  ZTResult r;
  {
    // The lock covers the receive as well as the delivery, so a thread adding or removing a
    // handler may wait for both.
    ZTGuard<ZTMutex> guard(&lock_);
    r = session_->receive(receiveSet_, kReceiveTimeoutMs, event);
    // Tested before the result is used: an event that arrives together with a stop is dropped, and
    // the shared back-off state is left alone.
    if (logStopped()) return false;
    const ZTResultCode code = r.getCode();
    if (code == ZTError::eNoError) {
      if (!event)
        ztLog(ZTLogLevel::eError, nullptr, channels::kLogCategory, u"MDispatcher::run(): receive returned NULL event %s",
              ZT_LOC);
      else
        deliver(*event);
    }
    // A time-out counts as a healthy answer, since it only means that no event came within 25 ms.
    if (code == ZTError::eNoError || code == ZTError::eTimeout) {
      gLogNextError.store(true);
      gErrorWaitMs.store(kFirstErrorWaitMs);
    }
  }
  // The wait runs without the lock: adders, removers and teardown do not wait up to 12.8 s for it.
  if (r.isError() && r.getCode() != ZTError::eTimeout) backOff(r);
  ZTSleep(0);
  return !stopFlag_.load();
}

ZTResult MDispatcher::run() {
  // The flag is tested before the first pass too, so a dispatcher stopped before its thread got
  // going never calls receive.
  while (!stopFlag_.load() && pass()) {
  }
  return ZTError::eNoError;
}
