/*
 * Makes channel blocks, links each one above the multiplexer under its channel link id, and keeps
 * that id as the map key. The same id ends the block's context path, so link, key and path have to
 * agree.
 */
#include "comm/transport/blocks/ChannelTable.h"

#include <new>

#include "comm/stack/StackLink.h"

namespace comm::transport {

stack::StackContext ChannelTable::channelContext(const stack::StackContext& child, int64_t linkId) {
  // Works on a copy, so siblings do not see each other's ids: a child path of [1] becomes [1, id]
  // for this channel only.
  stack::StackContext context = child;
  context.path.push_back(linkId);
  return context;
}

ZTResult ChannelTable::add(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user,
                           const stack::StackContext& child, const std::shared_ptr<stack::IStack>& mux) {
  // Author 1 and channel 2 give 1 * 2^32 + 2 = 4294967298.
  const int64_t id = channelLinkId(author, number);
  if (blocks_.count(id) != 0) return ZTError::eExists;
  std::shared_ptr<ChannelBlock> block(new (std::nothrow) ChannelBlock(author, number, config_, stats_, std::move(user)));
  if (!block) return ZTError::eNoMemory;
  ZTResult result = block->init();
  if (result.isError()) return result;
  // The context is set before linking, so the block already knows its owner when it becomes
  // reachable from the multiplexer; a failed link takes it back. The map is filled last, so a
  // failed add leaves no entry.
  block->setContext(channelContext(child, id));
  result = stack::linkStacksById(true, block, mux, id);
  if (result.isError()) {
    block->setContext(stack::StackContext());
    return result;
  }
  blocks_.emplace(id, std::move(block));
  return ZTError::eNoError;
}

std::shared_ptr<ChannelBlock> ChannelTable::find(uint32_t author, uint32_t number) const {
  auto it = blocks_.find(channelLinkId(author, number));
  return it == blocks_.end() ? nullptr : it->second;
}

void ChannelTable::handOn(const stack::StackContext& child) {
  for (auto& [id, block] : blocks_) block->setContext(channelContext(child, id));
}

void ChannelTable::release(const std::shared_ptr<stack::IStack>& mux) {
  for (auto& [id, block] : blocks_) {
    block->setContext(stack::StackContext());
    stack::unlinkStacksById(block, mux, id);
  }
  blocks_.clear();
}

}  // namespace comm::transport
