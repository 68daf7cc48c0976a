// A channel of the replicated state: author and number, mode and two access lists of group ids.
// The lists are shared between copies and absent when empty.
#pragma once

#include <cstdint>
#include <memory>

#include "session/dstate/ViewElement.h"
#include "session/base/SessionIds.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast {

class ChannelElement : public dstate::ComposedViewElement<ChannelElement, int64_t> {
 public:
  ChannelElement() = default;
  // A list is kept only when it has an entry.
  ChannelElement(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1, const IdSet* list2);

  // Author in the high 32 bits, OR-ed with the number sign-extended.
  int64_t getKey() const override {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(author)) << 32) |
           static_cast<int64_t>(channelNumber);
  }
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  // A count the bytes left cannot hold answers 2014 before a list is made.
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;
  types::ChannelUUId channel() const { return {author, channelNumber}; }

  int32_t author = 0;
  int32_t channelNumber = 0;
  int32_t mode = 1;
  std::shared_ptr<IdSet> list1;
  std::shared_ptr<IdSet> list2;
};

}  // namespace comm::session::mcast
