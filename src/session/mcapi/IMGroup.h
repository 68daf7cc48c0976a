// IMGroup: one replicated group of participants of a multicast session, as a plug-in reads and
// changes it. Groups 2 to 4 and 7 to 10 are built in and follow the participants' attributes.
// Membership operations answer 2021 before the session has joined and 2019 when the session's
// guard cannot be taken; isMember answers 1001 or 1000 (2008 for an unknown group).
#pragma once

#include <cstdint>
#include <memory>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "session/mcapi/IMSessionListener.h"
#include "session/base/SortedVectorSet.h"

namespace comm::mcapi {

using session::IdSet;

// {579A0F19-4AEF-44FF-9806-C41F1C055D46}
inline constexpr pal::GUID kMGroupInterfaceId = {0x579A0F19, 0x4AEF, 0x44FF, {0x98, 0x06, 0xC4, 0x1F, 0x1C, 0x05, 0x5D, 0x46}};

class IMGroup : public IIdentifiedRemotable {
 public:
  // 2005 for a listener registered already; a new listener first hears setMembersEvent(id, 0).
  virtual ZTResult registerListener(const std::shared_ptr<IMGroupListener>& listener) = 0;
  // 2005 for a listener not registered.
  virtual ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>& listener) = 0;
  virtual ZTResult getId(int32_t& groupId) = 0;
  virtual ZTResult isMonotonic() = 0;
  // Replaces the members; `version` receives the group's version as it was before the change
  // (`versionValue` is what it holds when the version cannot be read). 2026 for a monotonic group.
  virtual ZTResult setMembers(const IdSet& members, int32_t versionValue, int32_t& version) = 0;
  virtual ZTResult addMember(int32_t participantId) = 0;
  virtual ZTResult getMembers(IdSet& members, int32_t& version) = 0;
  virtual ZTResult isMember(int32_t participantId) = 0;
};

}  // namespace comm::mcapi
