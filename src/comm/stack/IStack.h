// The stack contract: any stack can be placed on top of any other. Data moves only through links
// (a lower stack pushes inbound packets up and pulls outbound packets out of its upper stack; an
// upper stack never calls down to move data); control moves only through events.
//
// Ownership: a link holds its target strongly and a stack holds its links strongly, so a linked
// pair keeps itself alive until it is unlinked (unlinkStacks); a child names its owner by plain
// pointer in its context, so the owner clears its children's contexts or outlives them.
// Every stack of a session runs on the session's scheduling thread; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/stack/PacketTrain.h"
#include "comm/stack/StackEvent.h"
#include "comm/stack/StackPacket.h"

namespace comm::stack {

class IStack;
class StackLink;
using StackLinkPtr = std::shared_ptr<StackLink>;

struct StackContext {
  IStack* owner = nullptr;    // the stack holding this one; null when detached
  std::vector<int64_t> path;  // link ids from the root of the stack tree to this stack
  int64_t sessionId = 0;      // 0: serves no session
  int32_t index = 0;          // number of the stack within the session
};

// The facet through which a link delivers. Neither call returns a result: a target logs its own
// failures and may raise an ErrorEvent to its owner.
class ILinkTarget {
 public:
  virtual ~ILinkTarget() = default;
  // Inbound packets from the lower stack.
  virtual void push(PacketList& packets) = 0;
  // Outbound packets for the lower stack, appended to the list.
  virtual void pull(PacketList& packets) = 0;
  // The same as trains, for a whole pull or read at once. A target that takes only packets gets
  // the train unpacked into push(), and answers a train pull with pull()'s packets, one car each.
  virtual void pushTrain(PacketTrain& train);
  virtual void pullTrain(PacketTrain& train);
};

class IStack {
 public:
  virtual const StackContext* context() const = 0;
  // Stores a copy; a container passes a copy on to each child with itself as owner.
  virtual void setContext(const StackContext& context) = 0;
  virtual ~IStack() = default;
  // Empty when nothing is registered under the id.
  virtual StackLinkPtr getUpperLink(int64_t linkId) = 0;
  virtual StackLinkPtr getUpperLink() = 0;
  // An empty link removes the registration.
  virtual void setUpperLink(int64_t linkId, StackLinkPtr link) = 0;
  virtual void setUpperLink(StackLinkPtr link) = 0;
  virtual StackLinkPtr getLowerLink() = 0;
  // Makes this stack the link's target and remembers the link; an empty link only forgets it.
  virtual void attachLower(StackLinkPtr link) = 0;
  // An event from outside (the owner, or a container sending down).
  virtual void handleInbound(const IStackEvent& event) = 0;
  // An event raised by one of this stack's children.
  virtual void handleOutbound(const IStackEvent& event) = 0;
};

}  // namespace comm::stack
