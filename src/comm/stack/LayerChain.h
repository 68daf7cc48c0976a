// LayerChain: stacks linked straight from bottom to top, each above the one before, with a link
// below the bottom one through which the chain is pushed and pulled, the way a bottom stack drives
// its upper link. Every layer gets the same owner; a layer linked under an id gets that id
// appended to the path of the layers above it. The destructor unlinks everything, which breaks
// the ownership cycles between linked stacks.
//
//   LayerChain chain(&owner);
//   chain.add(framing); chain.add(keepAlive); chain.add(channelBlock, channelId);
//   chain.push(received);   // up through every layer
//   chain.pull(outgoing);   // frames ready for the socket
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comm/stack/StackLink.h"

namespace comm::stack {

class LayerChain {
 public:
  explicit LayerChain(IStack* owner = nullptr, int64_t sessionId = 0, int32_t index = 0);
  ~LayerChain();
  LayerChain(const LayerChain&) = delete;
  LayerChain& operator=(const LayerChain&) = delete;

  // Links the stack above the current top (under the id when given); 2002 for a null stack.
  ZTResult add(const std::shared_ptr<IStack>& stack, std::optional<int64_t> linkId = std::nullopt);
  ZTResult push(PacketList& packets) { return bottom_->push(packets); }
  ZTResult pull(PacketList& packets) { return bottom_->pull(packets); }
  // Sends the event to every layer, bottom first.
  void broadcast(const IStackEvent& event);
  // Unlinks every layer, top first.
  void clear();
  const std::vector<std::shared_ptr<IStack>>& layers() const { return layers_; }

 private:
  struct Entry {
    std::optional<int64_t> linkId;
  };
  StackContext context_;
  StackLinkPtr bottom_;
  std::vector<std::shared_ptr<IStack>> layers_;
  std::vector<Entry> entries_;
};

// The owner above a layer chain: it has no links of its own, keeps the context it is given and
// ignores inbound events; it answers the outbound events the layers raise.
class LayerChainOwner : public IStack {
 public:
  const StackContext* context() const override { return &context_; }
  void setContext(const StackContext& context) override { context_ = context; }
  StackLinkPtr getUpperLink(int64_t) override { return nullptr; }
  StackLinkPtr getUpperLink() override { return nullptr; }
  void setUpperLink(int64_t, StackLinkPtr) override {}
  void setUpperLink(StackLinkPtr) override {}
  StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(StackLinkPtr) override {}
  void handleInbound(const IStackEvent&) override {}

 protected:
  StackContext context_;
};

}  // namespace comm::stack
