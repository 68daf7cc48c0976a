#include "session/mcast/PeerChannelAdaptor.h"

#include "comm/logging/CommLog.h"
#include "comm/stats/PerfGuard.h"

namespace comm::routing::mcast {

namespace {
using AdaptorGuard = stats::PerfGuard<stats::Moments<int64_t>>;
constexpr uint32_t kMessageBufferSize = 1024;
}  // namespace

PeerChannelAdaptor::PeerChannelAdaptor(std::shared_ptr<CarryState> carry, std::shared_ptr<PeerStats> peerStats,
                                       std::shared_ptr<transport::AdaptorStats> stats, pal::Clock* clock)
    : carry_(std::move(carry)),
      peerStats_(std::move(peerStats)),
      stats_(stats ? std::move(stats) : std::make_shared<transport::AdaptorStats>()),
      clock_(clock) {
  const ChannelUUId id = carry_ ? carry_->channelId() : ChannelUUId{};
  tag_ = logging::SimpleTag(ZTString::formatFromString(u"mcast::PeerChannelAdapter[%d:%d]", id.author, id.channel));
  if (carry_) carry_->changeNet().addListener(this);
}

PeerChannelAdaptor::~PeerChannelAdaptor() {
  if (carry_) carry_->changeNet().removeListener(this);
}

ZTResult PeerChannelAdaptor::readMessage(ZTMemReader& reader, Item& out) {
  std::shared_ptr<mcapi::ChannelRecord> record;
  ZTResult result = mcapi::readChannelRecord(reader, record);
  if (result.isError()) return result;
  out = std::move(record);
  return ZTError::eNoError;
}

void PeerChannelAdaptor::push(stack::PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  ItemList items;
  int64_t bytes = 0;
  for (const auto& packet : packets) {
    if (!packet) continue;
    // The message is what the layers below left unread, then the payload.
    ZTMemBlock joined;
    std::shared_ptr<const ZTMemBlock> block = packet->payloadBlock();
    uint32_t offset = packet->payloadOffset();
    uint32_t size = packet->payloadSize();
    if (packet->hasContent()) {
      ZTMemWriter writer(&joined);
      ZTResult written = packet->serialize(writer);
      if (!written.isError() && size) written = writer.writeBytes(packet->payloadData(), size);
      if (written.isError()) {
        ++stats_->drops;
        continue;
      }
      block.reset();
      offset = 0;
      size = joined.size();
    }
    ZTMemReader reader(block ? block.get() : &joined, offset, offset + size);
    Item item;
    if (size == 0 || readMessage(reader, item).isError()) {
      ++stats_->drops;
      logging::logLevel(ZTLogLevel::eError, tag_, u"push: failed to deserialize multicast message");
      continue;
    }
    bytes += size;
    items.push_back(std::move(item));
  }
  stats_->pushedBytes += bytes;
  if (peerStats_) peerStats_->pushedBytes += bytes;
  if (!carry_ || items.empty()) return;
  AdaptorGuard guard(stats_->pushTime, TimeUnit::eMicroseconds, clock_);
  ZTResult result = carry_->push(items);
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"_push: error pushing into the routing engine");
}

void PeerChannelAdaptor::pull(stack::PacketList& packets) {
  if (!carry_) return;
  ItemList items;
  {
    AdaptorGuard guard(stats_->pullTime, TimeUnit::eMicroseconds, clock_);
    ZTResult result = carry_->pull(items);
    if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"_pull: error pulling from carry-state");
  }
  stats_->pulls.add(static_cast<int64_t>(items.size()));
  const size_t before = packets.size();
  bool pending = false;
  int64_t bytes = 0;
  for (const Item& item : items) {
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    ZTResult result = block->resize(kMessageBufferSize) == ZTError::eNoError ? item->serialize(writer)
                                                                              : ZTResult(ZTError::eNoMemory);
    if (result.getCode() == ZTError::eIncomplete) {
      pending = true;
      continue;
    }
    if (result.isError()) {
      ++stats_->drops;
      logging::logLevel(ZTLogLevel::eError, tag_, u"pull: failed to serialize multicast message");
      continue;
    }
    block->resize(writer.position());
    if (block->size() == 0) continue;
    auto packet = std::make_shared<stack::StackPacket>();
    packet->setPayload(block);
    bytes += block->size();
    packets.push_back(std::move(packet));
  }
  stats_->pulledBytes += bytes;
  if (peerStats_) peerStats_->pulledBytes += bytes;
  if (pending && packets.size() == before) stack::notifyOwner(stackContext());
}

void PeerChannelAdaptor::notify(uint64_t, int32_t) {
  AdaptorGuard guard(stats_->notifyTime, TimeUnit::eMicroseconds, clock_);
  stack::notifyOwner(stackContext());
}

}  // namespace comm::routing::mcast
