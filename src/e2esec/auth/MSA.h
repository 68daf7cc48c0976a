// MSA: the session-security plug-in's adaptor over the multicast session, owning its group and
// participant-state helpers.
#pragma once

#include <memory>

#include "e2esec/auth/GrpUtil.h"
#include "e2esec/auth/PartStateUtil.h"

namespace e2esec {

class MSA {
 public:
  virtual ~MSA() = default;
  // Stores the session and gives the group helper to it; an empty session: ePreconditionFailed.
  virtual ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session);
  // The participant-state helper starts following the session's participant states.
  ZTResult afterJoin();
  // Stops following them; always succeeds.
  ZTResult uninit();
  std::shared_ptr<GrpUtil> getGrpUtil() const { return grpUtil_; }
  std::shared_ptr<PartStateUtil> getPartStateUtil() const { return partStateUtil_; }
  // The session every channel, packet and association call goes to, arguments unchanged.
  const std::shared_ptr<comm::mcapi::IMSession>& session() const { return session_; }

 private:
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<GrpUtil> grpUtil_;
  std::shared_ptr<PartStateUtil> partStateUtil_;
};

}  // namespace e2esec
