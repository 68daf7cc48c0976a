#include "e2esec/auth/GrpUtil.h"

#include "e2esec/E2ESecSupport.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResultCodes.h"
#include "session/mcapi/IMSession.h"

namespace e2esec {

namespace {
constexpr const char16_t* kGrpTag = u"*# GrpUtil";
}

ZTResult GrpUtil::init(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  return ZTError::eNoError;
}

ZTResult GrpUtil::getGroup(int32_t groupId, std::shared_ptr<comm::mcapi::IMGroup>& group) const {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return E2E_LOCATED(session_->getGroup(groupId, group));
}

ZTResult GrpUtil::existingGroup(int32_t groupId, std::shared_ptr<comm::mcapi::IMGroup>& group) const {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  group.reset();
  const ZTResult r = session_->getGroup(groupId, group);
  if (r.isError() || !group) {
    ztLog(ZTLogLevel::eError, kGrpTag, kLogCategory, u"%s %s", kGrpTag, u"GrpUtil: no such group");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult GrpUtil::addMember(int32_t partId, int32_t groupId) const {
  std::shared_ptr<comm::mcapi::IMGroup> group;
  ZTResult r = existingGroup(groupId, group);
  if (r.isError()) return r;
  return E2E_LOCATED(group->addMember(partId));
}

ZTResult GrpUtil::isMember(int32_t partId, int32_t groupId, bool& yes) const {
  yes = false;
  std::shared_ptr<comm::mcapi::IMGroup> group;
  ZTResult r = existingGroup(groupId, group);
  if (r.isError()) return r;
  r = group->isMember(partId);
  if (r.isError()) return E2E_LOCATED(r);
  yes = r.getCode() == ZTStatus::eYes;
  return ZTError::eNoError;
}

ZTResult GrpUtil::getMembers(int32_t groupId, comm::session::IdSet& members) const {
  std::shared_ptr<comm::mcapi::IMGroup> group;
  ZTResult r = existingGroup(groupId, group);
  if (r.isError()) return r;
  int32_t version = 0;
  return E2E_LOCATED(group->getMembers(members, version));
}

}  // namespace e2esec
