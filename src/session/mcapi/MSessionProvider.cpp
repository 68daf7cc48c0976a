/*
 * Makes multicast sessions and remembers them weakly so that waiting joins can be cancelled at a
 * stop. createSession() builds and initialises a session, wraps it in an adaptor and records it;
 * cancelJoins() sets a flag and cancels what is recorded. One mutex guards both the list and the
 * flag, so a session made during a stop is cancelled by one path or the other.
 */
#include "session/mcapi/MSessionProvider.h"

#include <new>

#include "runtime/core/ZTLog.h"
#include "session/mcapi/MSessionAdaptor.h"

namespace comm::mcapi {

ZTResult MSessionProvider::createSession(int64_t sessionId, const MParticipantInfo& participant,
                                         const ZTContainer& commParams, std::shared_ptr<IMSession>& session) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSessionProvider::createSession()");
  // Emptied first, so a failure return leaves the caller without a session, whatever was passed
  // in.
  session.reset();
  if (sessionId <= 0) return ZTError::ePreconditionFailed;
  std::unique_ptr<MSession> made(new (std::nothrow) MSession(sessionId, participant, options_));
  if (!made) return ZTError::eNoMemory;
  ZTResult r = made->init();
  if (r.isError()) return r;
  std::shared_ptr<MSessionAdaptor> adaptor(new (std::nothrow) MSessionAdaptor(std::move(made)));
  if (!adaptor) return ZTError::eNoMemory;
  session = adaptor;
  r = adaptor->setCommParams(commParams);
  if (r.isError()) {
    session.reset();
    return r;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(sessions_, [](const std::weak_ptr<MSessionAdaptor>& held) { return held.expired(); });
  sessions_.push_back(adaptor);
  // A stop that came before this session was recorded could not find it in the list; the flag,
  // read under the same lock as the insertion, catches that case.
  if (cancelled_) adaptor->session().cancelJoin();
  return r;
}

void MSessionProvider::cancelJoins() {
  // Taken out first: a session whose last holder goes meanwhile is destroyed outside the lock.
  std::vector<std::shared_ptr<MSessionAdaptor>> alive;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    for (const std::weak_ptr<MSessionAdaptor>& held : sessions_)
      if (std::shared_ptr<MSessionAdaptor> adaptor = held.lock()) alive.push_back(std::move(adaptor));
  }
  for (const std::shared_ptr<MSessionAdaptor>& adaptor : alive) adaptor->session().cancelJoin();
}

}  // namespace comm::mcapi
