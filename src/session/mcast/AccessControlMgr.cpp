/*
 * Hands out access lists through a helper it owns and closes the circle of a group change.
 * runQuantum has the helper post an AclEvent for the lists that are due; the event manager brings
 * it back to handleEvents, which looks the lists up by id and notifies them. Requests go straight
 * to the helper, while events arrive only after init has registered this object.
 */
#include "session/mcast/AccessControlMgr.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

AccessControlMgr::AccessControlMgr(IAccessControlCore& core)
    : core_(core), tag_(logging::SessionTag(core.sessionId(), u"AccessControlMgr::")) {
  // Null when memory runs out; init and runQuantum then answer eNoMemory and the list requests
  // answer null.
  helper_.reset(new (std::nothrow) AccessControlHelper(core));
}

AccessControlMgr::~AccessControlMgr() {
  if (listening_ && core_.eventMgr()) core_.eventMgr()->removeListener(this);
  helper_.reset();
}

ZTResult AccessControlMgr::init() {
  if (!helper_) return ZTError::eNoMemory;
  ZTResult result = helper_->init();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"init: encountered a problem in the ACL helper");
    return result;
  }
  // Nobody else takes the helper's AclEvents: without this a changed list would never tell its
  // carry states, and a revoked member would go on receiving.
  if (IEventMgr* events = core_.eventMgr()) {
    events->addListener(this, EventType::eAcl);
    listening_ = true;
  }
  return ZTError::eNoError;
}

ZTResult AccessControlMgr::runQuantum() {
  if (!helper_) return ZTError::eNoMemory;
  ZTResult result = helper_->runQuantum();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: encountered a problem in the ACL helper");
  return result;
}

void AccessControlMgr::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    // Null for an event of another type and for a null event, so both are skipped.
    const auto* changed = dynamic_cast<const AclEvent*>(event.get());
    if (!changed) continue;
    for (int32_t id : changed->aclIds())
      if (std::shared_ptr<Acl> acl = findAcl(id)) acl->notify();
  }
}

std::shared_ptr<Acl> AccessControlMgr::getAcl(const IdSet& admitted, const IdSet& excluded) {
  return helper_ ? helper_->getAcl(admitted, excluded) : nullptr;
}

std::shared_ptr<Acl> AccessControlMgr::getAcl(const IdSet& admitted) {
  return helper_ ? helper_->getAclExcluding(admitted) : nullptr;
}

std::shared_ptr<Acl> AccessControlMgr::findAcl(int32_t aclId) const {
  return helper_ ? helper_->findAcl(aclId) : nullptr;
}

}  // namespace comm::session::mcast
