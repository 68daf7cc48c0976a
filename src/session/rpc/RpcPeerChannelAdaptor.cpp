/*
 * Converts between the packets of one peer channel's stack and the rpc messages of the routing
 * engine. Received packets enter through push, are parsed by readFrameMessage and go to the carry
 * state as one batch; pull asks the carry state for messages and turns each into a packet with
 * messageFrame. A message that fails to convert is logged, counted as a drop and skipped, so the
 * rest of the batch still goes through.
 */
#include "session/rpc/RpcPeerChannelAdaptor.h"

#include "comm/logging/CommLog.h"
#include "comm/stack/StackPacket.h"
#include "comm/stats/PerfGuard.h"
#include "runtime/core/ZTByteBuffer.h"

namespace comm::routing::rpc {

namespace {
using RpcAdaptorGuard = stats::PerfGuard<stats::Moments<int64_t>>;
}  // namespace

// A payload alone is read in place: offset 8 and size 100 give the reader bytes 8 to 107. Where
// the packet also has content, content and payload are first joined in one buffer, in that order,
// and size becomes the joined length.
ZTResult readFrameMessage(const stack::StackPacket& packet, MessagePtr& out, uint32_t& size) {
  ZTMemBlock joined;
  std::shared_ptr<const ZTMemBlock> block = packet.payloadBlock();
  uint32_t offset = packet.payloadOffset();
  size = packet.payloadSize();
  if (packet.hasContent()) {
    ZTMemWriter writer(&joined);
    ZTResult written = packet.serialize(writer);
    if (!written.isError() && size) written = writer.writeBytes(packet.payloadData(), size);
    if (written.isError()) return written;
    block.reset();
    offset = 0;
    size = joined.size();
  }
  if (size == 0) return ZTError::eEnd;
  ZTMemReader reader(block ? block.get() : &joined, offset, offset + size);
  return session::rpc::readRpcMessage(reader, out);
}

// Null means the message could not be written or came out empty, which pull counts as a drop.
std::shared_ptr<stack::StackPacket> messageFrame(const session::rpc::RpcMessage& message) {
  auto block = std::make_shared<ZTByteBuffer>(static_cast<int32_t>(PeerChannelAdaptor::kFrameReserve));
  ZTMemWriter writer(std::static_pointer_cast<ZTMemBlock>(block));
  if (message.serialize(writer).isError() || block->size() == 0) return nullptr;
  auto packet = std::make_shared<stack::StackPacket>();
  packet->setPayload(std::move(block));
  return packet;
}

PeerChannelAdaptor::PeerChannelAdaptor(std::shared_ptr<CarryState> carry,
                                       std::shared_ptr<transport::RpcAdaptorStats> stats)
    : carry_(std::move(carry)), stats_(stats ? std::move(stats) : std::make_shared<transport::RpcAdaptorStats>()) {
  const ChannelName name = carry_ ? carry_->channelName() : ChannelName{};
  tag_ = logging::SimpleTag(ZTString::formatFromString(u"rpc::PeerChannelAdapter[%d,%d:%d]",
                                                       carry_ ? carry_->peerId() : 0, name.author, name.channel));
  if (carry_) carry_->net().addListener(this);
}

PeerChannelAdaptor::~PeerChannelAdaptor() {
  // net() was given a plain pointer to this object, so the registration must end before the object
  // does; carry_ is still held at this point.
  if (carry_) carry_->net().removeListener(this);
}

void PeerChannelAdaptor::push(stack::PacketList& packets) {
  // Counts packets as they arrive, including the null and empty ones skipped below, so it can
  // exceed the messages and drops together.
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  MessageList messages;
  int64_t bytes = 0;
  {
    RpcAdaptorGuard guard(stats_->deserializeTime, TimeUnit::eMicroseconds);
    for (const auto& packet : packets) {
      if (!packet || (packet->payloadSize() == 0 && !packet->hasContent())) continue;
      MessagePtr message;
      uint32_t size = 0;
      if (readFrameMessage(*packet, message, size).isError()) {
        ++stats_->drops;
        logging::logLevel(ZTLogLevel::eError, tag_, u"push: failed to deserialize rpc message");
        continue;
      }
      bytes += size;
      messages.push_back(std::move(message));
    }
  }
  stats_->pushedBytes += bytes;
  if (!carry_ || messages.empty()) return;
  RpcAdaptorGuard guard(stats_->pushTime, TimeUnit::eMicroseconds);
  ZTResult result = carry_->push(messages);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_push: error pushing into the routing engine");
}

void PeerChannelAdaptor::pull(stack::PacketList& packets) {
  if (!carry_) return;
  MessageList messages;
  {
    RpcAdaptorGuard guard(stats_->pullTime, TimeUnit::eMicroseconds);
    ZTResult result = carry_->pull(messages);
    // An error is only logged: messages already placed in the list are still framed and appended
    // to packets.
    if (result.isError())
      logging::logResult(result, ZTLogLevel::eError, tag_, u"_pull: error pulling from carry-state");
  }
  stats_->pulls.add(static_cast<int64_t>(messages.size()));
  RpcAdaptorGuard guard(stats_->serializeTime, TimeUnit::eMicroseconds);
  int64_t bytes = 0;
  for (const MessagePtr& message : messages) {
    std::shared_ptr<stack::StackPacket> packet = messageFrame(*message);
    if (!packet) {
      ++stats_->drops;
      logging::logLevel(ZTLogLevel::eError, tag_, u"pull: failed to serialize RPC message");
      continue;
    }
    bytes += packet->payloadSize();
    packets.push_back(std::move(packet));
  }
  stats_->pulledBytes += bytes;
}

// Both arguments are ignored and no message is moved here; the owner is only told, and messages
// leave through pull.
void PeerChannelAdaptor::notify(uint64_t, int32_t) {
  RpcAdaptorGuard guard(stats_->notifyTime, TimeUnit::eMicroseconds);
  stack::notifyOwner(stackContext());
}

}  // namespace comm::routing::rpc
