/*
 * Receives a space's packets on a thread of its own and slows down when the session fails. run()
 * repeats one short receive and a pause until it is told to stop; receiveOnce() hands an event to
 * the space and turns failures into growing waits. The backoff is one object for the process, so a
 * success in one space also resets the pause for the others.
 */
#include "session/mcapi/MSharedSpaceAgent.h"

#include "runtime/core/ZTLog.h"
#include "session/mcapi/MSharedSpace.h"

namespace {

constexpr const char16_t* kReceiveTag = u"MSharedSpaceAgent::receive()";

}  // namespace

// Returns the delay from before doubling: 10, 20, 40 and so on to 2560 and 5120, then 5120 each
// time, as that is no longer below 5000.
int32_t ReceiveBackoff::onFailure(bool& warn) {
  std::lock_guard<std::mutex> lock(mutex_);
  warn = !warned_;
  warned_ = true;
  const int32_t wait = delayMs_;
  if (delayMs_ < kDoubleBelowMs) delayMs_ *= 2;
  return wait;
}

void ReceiveBackoff::onSuccess() {
  std::lock_guard<std::mutex> lock(mutex_);
  warned_ = false;
  delayMs_ = kFirstMs;
}

ReceiveBackoff& ReceiveBackoff::shared() {
  static ReceiveBackoff backoff;
  return backoff;
}

MSharedSpaceAgent::MSharedSpaceAgent(MSharedSpace& space, const ZTString& name)
    : ZTThread(name.c_str(), ZTComMode::eMultiThreaded), space_(space) {}

MSharedSpaceAgent::~MSharedSpaceAgent() {
  // The thread uses space_, so it must have ended before this object goes.
  stop();
  join(kZTInfinite, false, false);
}

ZTResult MSharedSpaceAgent::run() {
  while (!isStopping()) {
    receiveOnce();
    waitForStop(kLoopPauseMs);
  }
  return ZTError::eNoError;
}

ZTResult MSharedSpaceAgent::receiveOnce() {
  const comm::mcapi::ChannelIdSet channels = space_.receivingChannels();
  std::shared_ptr<comm::mcapi::MReceiveEvent> event;
  const ZTResult r = space_.session_->receive(channels, static_cast<float>(kReceiveTimeoutMs), event);
  ReceiveBackoff& backoff = ReceiveBackoff::shared();
  if (r.getCode() == ZTError::eNoError) {
    backoff.onSuccess();
    if (!event) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - received a null event", kReceiveTag);
      return r;
    }
    if (MSharedSpace::verbosity > 2)
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - got Event t=%d, chuu=<%d,%d>", kReceiveTag,
            static_cast<int32_t>(event->kind()), event->channel().author, event->channel().channel);
    space_.handleEvent(*event);
    return r;
  }
  // A quiet channel is not a failure: a time-out ends a run of failures just as a success does.
  if (r.getCode() == ZTError::eTimeout) {
    backoff.onSuccess();
    return r;
  }
  bool warn = false;
  const int32_t pause = backoff.onFailure(warn);
  if (warn) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - receive failed: %d", kReceiveTag, r.getCode());
  waitForStop(pause);
  return r;
}
