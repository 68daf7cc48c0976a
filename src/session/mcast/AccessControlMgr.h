// AccessControlMgr: the core manager over the session's access-control helper. It also takes the
// helper's AclEvents and has each named list tell its listeners (the carry states of its
// channels), so that a change of a group's members, a revocation above all, reaches the routing
// within one notification.
//
// Agent thread only; locks nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "session/mcast/AccessControlHelper.h"
#include "session/base/EventMgr.h"

namespace comm::session::mcast {

class IAccessControlMgr {
 public:
  virtual ~IAccessControlMgr() = default;
  // Made on the first request for the pair; null when it cannot be.
  virtual std::shared_ptr<Acl> getAcl(const IdSet& admitted, const IdSet& excluded) = 0;
  // The same with the excluded groups {4, 11}.
  virtual std::shared_ptr<Acl> getAcl(const IdSet& admitted) = 0;
  virtual std::shared_ptr<Acl> findAcl(int32_t aclId) const = 0;
};

class AccessControlMgr : public IAccessControlMgr, public IAclSource, public ICoreMgr, public IMCEventListener {
 public:
  explicit AccessControlMgr(IAccessControlCore& core);
  ~AccessControlMgr() override;
  AccessControlMgr(const AccessControlMgr&) = delete;
  AccessControlMgr& operator=(const AccessControlMgr&) = delete;

  // The helper's init, then listens for AclEvents; 2004 without a helper.
  ZTResult init() override;
  ZTResult runQuantum() override;
  void handleEvents(const EventList& events) override;

  std::shared_ptr<Acl> getAcl(const IdSet& admitted, const IdSet& excluded) override;
  std::shared_ptr<Acl> getAcl(const IdSet& admitted) override;
  std::shared_ptr<Acl> findAcl(int32_t aclId) const override;
  // IAclSource, for the group and channel state.
  std::shared_ptr<Acl> getAclExcluding(const IdSet& admitted) override { return getAcl(admitted); }

  AccessControlHelper* helper() { return helper_.get(); }

 private:
  IAccessControlCore& core_;
  std::unique_ptr<AccessControlHelper> helper_;
  logging::SimpleTag tag_;
  bool listening_ = false;
};

}  // namespace comm::session::mcast
