// ChannelTable: the channel blocks of a protocol block by channel link id (author in the high 32
// bits, channel number in the low 32 bits), each linked above the block's channel multiplexer
// under that id. Channels are not removed one by one; they live as long as the table's block.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "comm/transport/ChannelBlock.h"
#include "comm/transport/ChannelMux.h"

namespace comm::transport {

class ChannelTable {
 public:
  ChannelTable(std::shared_ptr<FragmentationConfig> config, std::shared_ptr<FragmentationStats> stats)
      : config_(std::move(config)), stats_(std::move(stats)) {}
  // 2009 (nothing changes) when the channel is present, 2004 when its block cannot be made, else
  // the first failure of its init or of linking it above `mux`. `child` is the protocol block's
  // context with the block as owner; the channel's copy has its link id appended to the path.
  ZTResult add(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user,
               const stack::StackContext& child, const std::shared_ptr<stack::IStack>& mux);
  bool has(uint32_t author, uint32_t number) const { return blocks_.count(channelLinkId(author, number)) != 0; }
  std::shared_ptr<ChannelBlock> find(uint32_t author, uint32_t number) const;
  size_t size() const { return blocks_.size(); }
  void handOn(const stack::StackContext& child);
  // Detaches every channel block from `mux` and drops it.
  void release(const std::shared_ptr<stack::IStack>& mux);

 private:
  static stack::StackContext channelContext(const stack::StackContext& child, int64_t linkId);

  std::shared_ptr<FragmentationConfig> config_;
  std::shared_ptr<FragmentationStats> stats_;
  std::map<int64_t, std::shared_ptr<ChannelBlock>> blocks_;
};

}  // namespace comm::transport
