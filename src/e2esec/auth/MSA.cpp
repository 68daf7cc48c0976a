/*
 * Builds the group and participant-state helpers on one multicast session: init comes first,
 * afterJoin then starts the state helper, and uninit stops it.
 */
#include "e2esec/auth/MSA.h"

#include "e2esec/E2ESecSupport.h"
#include "session/mcapi/IMSession.h"

namespace e2esec {

ZTResult MSA::init(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Kept in a local until its own init succeeds, so a failure leaves the members as they were.
  auto grpUtil = std::make_shared<GrpUtil>();
  const ZTResult r = grpUtil->init(session);
  if (r.isError()) return E2E_LOCATED(r);
  session_ = session;
  grpUtil_ = std::move(grpUtil);
  partStateUtil_ = std::make_shared<PartStateUtil>();
  return ZTError::eNoError;
}

ZTResult MSA::afterJoin() {
  if (!session_ || !partStateUtil_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return E2E_LOCATED(partStateUtil_->init(session_));
}

ZTResult MSA::uninit() {
  if (partStateUtil_) partStateUtil_->uninit();
  return ZTError::eNoError;
}

}  // namespace e2esec
