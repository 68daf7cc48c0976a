// A versioned group of the replicated state: its id, a version and the member list, sorted
// without duplicates. Every level but 0 carries the same 16 + 4n bytes; reading sorts and
// deduplicates whatever member list arrives.
#pragma once

#include <cstdint>

#include "session/dstate/ViewElement.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast {

class VersionedGroupElement : public dstate::ComposedViewElement<VersionedGroupElement, int64_t>,
                              public dstate::VersionedElement {
 public:
  VersionedGroupElement() = default;
  explicit VersionedGroupElement(int32_t groupId, IdSet members = {})
      : groupId_(groupId), members_(std::move(members)) {}

  int64_t getKey() const override { return groupId_; }
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;

  int32_t groupId() const { return groupId_; }
  const IdSet& members() const { return members_; }
  void setMembers(IdSet members) { members_ = std::move(members); }
  void setVersion(const dstate::ElementVersion& version) { version_ = version; }

 private:
  int32_t groupId_ = 0;
  IdSet members_;
};

}  // namespace comm::session::mcast
