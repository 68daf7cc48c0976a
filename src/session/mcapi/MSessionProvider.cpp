#include "session/mcapi/MSessionProvider.h"

#include <new>

#include "runtime/core/ZTLog.h"
#include "session/mcapi/MSessionAdaptor.h"

namespace comm::mcapi {

ZTResult MSessionProvider::createSession(int64_t sessionId, const MParticipantInfo& participant,
                                         const ZTContainer& commParams, std::shared_ptr<IMSession>& session) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSessionProvider::createSession()");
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
  if (r.isError()) session.reset();
  return r;
}

}  // namespace comm::mcapi
