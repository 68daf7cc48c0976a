/*
 * Limits the data packets in flight by spending and refilling a credit. pull takes packets from
 * the upper link through queue_, spends one credit on each and sends the owed acknowledgements
 * along; push strips the headers, refills the credit from the peer's counts, hands data up and
 * counts what is now owed. The two share credit_, acksOwed_ and notified_, which keeps push from
 * notifying the owner again until a pull has run.
 */
#include "comm/transport/FlowControlStack.h"

#include <algorithm>

#include "comm/logging/CommLog.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;
using stack::StackPacketPtr;

namespace {
constexpr uint16_t kDataKind = 1;
constexpr uint16_t kBareAckKind = 0;
constexpr uint16_t kMaxAcksOwed = 65535;
}  // namespace

void FlowControlConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"tokens", tokens);
  config::addConfigFlag(pairs, u"deprecated", deprecated);
}

ZTResult FlowControlHeader::write(ZTMemWriter& writer) const {
  ZTResult result = writer.writeUInt16(kind);
  return result.isError() ? result : writer.writeUInt16(acks);
}

ZTResult FlowControlHeader::read(ZTMemReader& reader) {
  ZTResult result = reader.readUInt16(kind);
  return result.isError() ? result : reader.readUInt16(acks);
}

// The credit starts as the full window. It reads config_, which is declared before it and so is
// already set.
FlowControlStack::FlowControlStack(std::shared_ptr<FlowControlConfig> config, std::shared_ptr<stats::LayerStats> stats)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      credit_(config_->tokens) {}

ZTResult FlowControlStack::validate() const {
  return config_->tokens == 0 ? ZTResult(ZTError::eVerifyFailed) : ZTResult(ZTError::eNoError);
}

uint16_t FlowControlStack::dataKind(const stack::StackPacket& packet) const {
  if (!config_->deprecated) return kDataKind;
  // A payload of 70,000 bytes gives 4464; one of 65,536 gives 0, which the next line turns into 1.
  const auto kind = static_cast<uint16_t>(packet.payloadSize() & 0xFFFF);
  return kind == kBareAckKind ? kDataKind : kind;
}

bool FlowControlStack::isData(uint16_t kind) const { return config_->deprecated ? kind != 0 : (kind & 1) != 0; }

// Works from first on, leaving alone the packets the caller's list already held. A failure does
// not stop the loop; the first one is returned.
ZTResult FlowControlStack::addHeaders(PacketList& packets, size_t first) {
  ZTResult firstFailure(ZTError::eNoError);
  // There is no step in the loop head, because an erase moves the next packet into place i.
  for (size_t i = first; i < packets.size();) {
    if (!packets[i]) {
      packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(i));
      if (!firstFailure.isError()) firstFailure = ZTError::eNullPointer;
      continue;
    }
    ZTResult result = packets[i]->pushHeader(FlowControlHeader(dataKind(*packets[i]), acksOwed_));
    if (result.isError()) {
      if (!firstFailure.isError()) firstFailure = result;
    } else {
      // The first header that goes on carries the whole count: with 3 owed and two packets, they
      // carry 3 and 0. After a failure the count stays for the next packet.
      acksOwed_ = 0;
    }
    ++i;
  }
  return firstFailure;
}

void FlowControlStack::pull(PacketList& packets) {
  // Packets left from an earlier pull go out before new ones are asked for, which keeps their
  // order.
  if (queue_.empty() && credit_ != 0) {
    PacketList pulled;
    ZTResult result = links().pull(pulled);
    if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: failed to pull from top stack");
    stats_->pulls.add(static_cast<int64_t>(pulled.size()));
    // Whatever the upper link handed over is queued even when it also reported an error.
    queue_.insert(queue_.end(), pulled.begin(), pulled.end());
  }
  // With a credit of 4 and 6 queued, 4 go out, the credit falls to 0 and 2 wait for
  // acknowledgements.
  const size_t taken = std::min<size_t>(credit_, queue_.size());
  credit_ = static_cast<uint16_t>(credit_ - taken);
  const size_t first = packets.size();
  packets.insert(packets.end(), queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
  ZTResult result = addHeaders(packets, first);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error adding headers");
  // Still non-zero only when no data header took the count. A bare acknowledgement spends no
  // credit, so it can go out with the window shut.
  if (acksOwed_ != 0) {
    StackPacketPtr ack;
    result = stack::makePacket(std::make_shared<ZTMemBlock>(), ack);
    if (!result.isError()) result = ack->pushHeader(FlowControlHeader(kBareAckKind, acksOwed_));
    if (result.isError()) {
      ++stats_->drops;
      logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: failed to create bare ack");
    } else {
      packets.push_back(std::move(ack));
      acksOwed_ = 0;
    }
  }
  notified_ = false;
}

ZTResult FlowControlStack::processPacket(const StackPacketPtr& packet, PacketList& out) {
  if (!packet) return ZTError::eNullPointer;
  FlowControlHeader header;
  ZTResult result = packet->popHeader(header);
  if (result.isError()) {
    ++stats_->drops;
    return result;
  }
  // Summed in 32 bits, as 4 + 65,535 would wrap to 3 in 16.
  const uint32_t credit = uint32_t{credit_} + header.acks;
  if (credit > config_->tokens) {
    logLevel(ZTLogLevel::eWarning, logPrefix(), u"_processPacket: peer acked %d too many packets",
             static_cast<int32_t>(credit - config_->tokens));
  }
  // Capped at the window, so a peer that acknowledges too much cannot widen it.
  credit_ = static_cast<uint16_t>(std::min<uint32_t>(credit, config_->tokens));
  if (isData(header.kind)) {
    // One more would wrap the count to 0 and lose 65,536 acknowledgements. The packet is not
    // delivered, though the credit it brought stays.
    if (acksOwed_ == kMaxAcksOwed) {
      logLevel(ZTLogLevel::eError, logPrefix(), u"_processPacket: the peer overflowed our ack count");
      return ZTError::eBadProtocol;
    }
    out.push_back(packet);
    ++acksOwed_;
    return ZTError::eNoError;
  }
  // The payload is only logged; the packet is not handed up and no error is returned.
  if (packet->payloadSize() > 0) {
    logLevel(ZTLogLevel::eError, logPrefix(), u"_processPacket: bare acknowledgment has a payload of size %d",
             static_cast<int32_t>(packet->payloadSize()));
  }
  return ZTError::eNoError;
}

void FlowControlStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  PacketList deliver;
  ZTResult first(ZTError::eNoError);
  for (const auto& packet : packets) {
    ZTResult result = processPacket(packet, deliver);
    // A bad packet does not hold back the rest; only the first error is logged.
    if (result.isError() && !first.isError()) first = result;
  }
  if (first.isError()) logResult(first, ZTLogLevel::eError, logPrefix(), u"push: error processing input packets");
  if (!deliver.empty()) {
    ZTResult result = links().push(deliver);
    if (result.isError())
      logResult(result, ZTLogLevel::eError, logPrefix(), u"push: failed to push packets to top stack");
  }
  // Wakes the owner only when a pull could send something, data or an acknowledgement. If
  // notifyOwner returns false, the next push tries again.
  if ((credit_ != 0 || acksOwed_ != 0) && !notified_) notified_ = stack::notifyOwner(stackContext());
}

void FlowControlStack::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eNotify) {
    // Counts as a notification already made, so push adds none before the next pull.
    notified_ = true;
    return;
  }
  logSpurious(ZTLogLevel::eError, u"handleInbound: received spurious event: %d", event);
}

void FlowControlStack::handleOutbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eWarning, u"handleOutbound: spurious event: %d", event);
}

}  // namespace comm::transport
