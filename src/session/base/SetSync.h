// SetSync: the latest packets of one channel, one per sender, as a receiver takes them in. Made
// from a channel descriptor (an epoch, or a delta that holds its full epoch): that epoch decides
// which packets belong, by author and active set. Kept as a vector sorted by packet id.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "session/base/ChannelRecords.h"
#include "session/base/SessionIds.h"

namespace comm::session::mcast {

class SetSync {
 public:
  using Entry = std::pair<int32_t, std::shared_ptr<const mcapi::Packet>>;

  // 2002 without a descriptor; 2005 for a record that is no descriptor or a delta without its
  // epoch; 2004 out of memory. `out` is empty on failure.
  static ZTResult create(const types::ChannelUUId& channel, const std::shared_ptr<const mcapi::ChannelRecord>& descriptor,
                         std::shared_ptr<SetSync>& out);

  // Whether the packet was taken: it must be of the reference's author and active set, and the
  // first packet offered for an id stays.
  bool offer(const std::shared_ptr<const mcapi::Packet>& packet);
  // True when at least one entry was taken.
  bool offerAll(const std::vector<Entry>& entries);
  // 2008 when no packet of that id is held.
  ZTResult find(int32_t id, std::shared_ptr<const mcapi::Packet>& out) const;
  bool isValid() const { return true; }

  const types::ChannelUUId& channel() const { return channel_; }
  const std::shared_ptr<const mcapi::Epoch>& reference() const { return reference_; }
  const std::shared_ptr<const mcapi::ChannelRecord>& descriptor() const { return descriptor_; }
  const std::vector<Entry>& packets() const { return packets_; }

  SetSync(types::ChannelUUId channel, std::shared_ptr<const mcapi::Epoch> reference,
          std::shared_ptr<const mcapi::ChannelRecord> descriptor)
      : channel_(channel), reference_(std::move(reference)), descriptor_(std::move(descriptor)) {}

 private:
  types::ChannelUUId channel_;
  std::shared_ptr<const mcapi::Epoch> reference_;
  std::shared_ptr<const mcapi::ChannelRecord> descriptor_;  // empty for an epoch
  std::vector<Entry> packets_;
};

}  // namespace comm::session::mcast
