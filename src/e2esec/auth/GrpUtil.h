// GrpUtil: the session-security plug-in's look-ups and changes of the session's groups.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "session/base/SortedVectorSet.h"

namespace comm::mcapi {
class IMSession;
class IMGroup;
}  // namespace comm::mcapi

namespace e2esec {

// Groups of the session that the plug-in reads or writes.
inline constexpr int32_t kGroupAllParticipants = 2;
inline constexpr int32_t kGroupFundamentalAuthenticators = 3;
inline constexpr int32_t kGroupAuthenticated = 7;
inline constexpr int32_t kGroupAuthenticators = 8;
inline constexpr int32_t kGroupAlwaysAuthenticators = 9;
inline constexpr int32_t kGroupAuthCompleted = 10;

class GrpUtil {
 public:
  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult getGroup(int32_t groupId, std::shared_ptr<comm::mcapi::IMGroup>& group) const;
  ZTResult addMember(int32_t partId, int32_t groupId) const;
  // `yes` stays false on every error.
  ZTResult isMember(int32_t partId, int32_t groupId, bool& yes) const;
  ZTResult getMembers(int32_t groupId, comm::session::IdSet& members) const;

 private:
  // The group, or eUnexpected when the session has none of that id.
  ZTResult existingGroup(int32_t groupId, std::shared_ptr<comm::mcapi::IMGroup>& group) const;

  std::shared_ptr<comm::mcapi::IMSession> session_;
};

}  // namespace e2esec
