/*
 * Builds the per-connection layers bottom to top, links neighbouring pairs, and routes events
 * between them and the owner. Shaping is optional, so framing is the bottom layer when it is left
 * out. Contexts given to the block reach the layers through handOn, which the destructor reuses to
 * clear them.
 */
#include "comm/transport/blocks/PeerBlock.h"

#include <new>

#include "comm/stack/StackLink.h"

namespace comm::transport {

namespace EventType = stack::EventType;

PeerBlock::~PeerBlock() {
  // The keep-alive layer gets its close while contexts and links are still in place; clearing and
  // unlinking follow, from top to bottom.
  if (keepAlive_) keepAlive_->handleInbound(stack::CloseEvent(ZTError::eNoError));
  handOn(stack::StackContext());
  stack::unlinkStacks(protoMux_, keepAlive_);
  stack::unlinkStacks(keepAlive_, framing_);
  stack::unlinkStacks(framing_, shaping_);
}

ZTResult PeerBlock::init() {
  // Both a missing shaping record and mode eAbsent leave shaping_ empty, and the other methods
  // take that as "no shaping layer".
  if (records_.shapingConfig && records_.shapingConfig->mode != io::bandwidth::ShapingMode::eAbsent) {
    shaping_.reset(new (std::nothrow) ShapingStack(records_.shapingConfig, records_.shapingStats));
    if (!shaping_) return ZTError::eNoMemory;
    ZTResult result = shaping_->init();
    if (result.isError()) return result;
  }
  framing_.reset(new (std::nothrow) FramingStack(records_.framingConfig, records_.framingStats));
  if (!framing_) return ZTError::eNoMemory;
  keepAlive_.reset(new (std::nothrow) KeepAliveStack(records_.keepAliveConfig, records_.keepAliveStats));
  if (!keepAlive_) return ZTError::eNoMemory;
  ZTResult result = keepAlive_->init();
  if (result.isError()) return result;
  protoMux_.reset(new (std::nothrow) ProtocolMux(records_.protoMuxConfig, records_.protoMuxStats));
  if (!protoMux_) return ZTError::eNoMemory;
  // Linking waits until all layers exist, so a failed allocation or keep-alive init returns with
  // nothing linked. One result runs through the calls and carries the first failure out.
  if (shaping_) linkInto(result, framing_, shaping_);
  linkInto(result, keepAlive_, framing_);
  linkInto(result, protoMux_, keepAlive_);
  return result;
}

// 4 with shaping and 3 without after a full init, 0 before it, and something between when init
// stopped early.
size_t PeerBlock::layerCount() const {
  return (shaping_ ? 1 : 0) + (framing_ ? 1 : 0) + (keepAlive_ ? 1 : 0) + (protoMux_ ? 1 : 0);
}

stack::IStack* PeerBlock::bottom() const {
  // The cast gives both branches one pointer type, which the conditional operator needs for two
  // unrelated layer classes. Before init the answer is null.
  return shaping_ ? static_cast<stack::IStack*>(shaping_.get()) : framing_.get();
}

// Each layer is tested because the destructor also calls this for a block whose init stopped
// early; a failed keep-alive init, for example, leaves protoMux_ empty.
void PeerBlock::handOn(const stack::StackContext& child) {
  if (shaping_) shaping_->setContext(child);
  if (framing_) framing_->setContext(child);
  if (keepAlive_) keepAlive_->setContext(child);
  if (protoMux_) protoMux_->setContext(child);
}

void PeerBlock::handleInbound(const stack::IStackEvent& event) {
  switch (event.type()) {
    case EventType::eStart:
    case EventType::eClose:
      if (keepAlive_) keepAlive_->handleInbound(event);
      return;
    case EventType::eNotify:
      if (protoMux_) protoMux_->handleInbound(event);
      return;
    default:
      logSpurious(u"handleInbound: spurious event: %d", event);
  }
}

void PeerBlock::handleOutbound(const stack::IStackEvent& event) {
  if (event.type() == EventType::eNotify || event.type() == EventType::eError) {
    stack::sendToOwner(*context(), event);
    return;
  }
  logSpurious(u"handleOutbound: spurious event: %d", event);
}

}  // namespace comm::transport
