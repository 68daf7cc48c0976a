#include "comm/transport/RetransmitStack.h"

#include <iterator>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

using logging::logLevel;
using logging::logResult;
using stack::PacketList;
using stack::StackPacketPtr;

void RetransmitConfig::describe(config::DescribePairs& pairs, const config::DescribeOptions&) const {
  config::addConfigPair(pairs, u"sendWindow", sendWindow);
  config::addConfigPair(pairs, u"ackWindow", ackWindow);
  config::addConfigPair(pairs, u"maxRetransmit", maxRetransmit);
}

RetransmitStats::RetransmitStats() : rtts(0, 100000) {
  for (int64_t at : {10, 100, 1000, 10000}) rtts.split(at);
}

void RetransmitStats::describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const {
  stats::addPair(pairs, ZTString(), u"retransmits", static_cast<uint64_t>(retransmits));
  stats::addPair(pairs, ZTString(), u"modeActivations", static_cast<uint64_t>(modeActivations));
  rtts.describe(pairs, options, u"rtts::");
  LayerStats::describe(pairs, options);
}

ZTResult RetransmitHeader::write(ZTMemWriter& writer) const {
  ZTResult result = writer.writeUInt16(ack);
  return result.isError() ? result : writer.writeUInt16(seq);
}

ZTResult RetransmitHeader::read(ZTMemReader& reader) {
  ZTResult result = reader.readUInt16(ack);
  return result.isError() ? result : reader.readUInt16(seq);
}

namespace {
int32_t capacityOf(uint32_t configured) { return static_cast<int16_t>(configured & 0xFFFF); }
// Numbers outside the 15-bit space (other than the acknowledgement-only mark) cannot be placed in
// any window and would corrupt the buffer's arithmetic.
bool wellFormed(const RetransmitHeader& h) { return h.ack < kSeqModulus && (h.seq < kSeqModulus || h.seq == kNoSeq); }

}  // namespace

RetransmitStack::RetransmitStack(std::shared_ptr<RetransmitConfig> config, std::shared_ptr<RetransmitStats> stats,
                                 AdjustedTime* clock)
    : config_(stack::recordOrDefault(std::move(config))),
      stats_(stack::recordOrDefault(std::move(stats))),
      clock_(clock ? clock : &AdjustedTime::instance()) {
  send_.capacity = capacityOf(config_->sendWindow);
  receive_.capacity = capacityOf(config_->ackWindow);
}

ZTResult RetransmitStack::validate() const {
  if (send_.capacity <= 0 || receive_.capacity <= 0) return ZTError::eVerifyFailed;
  return ZTError::eNoError;
}

void RetransmitStack::enterRetransmitMode() {
  if (!retransmitMode_) ++stats_->modeActivations;
  retransmitMode_ = true;
  buffer_.rewind();
  stack::notifyOwner(stackContext());
}

void RetransmitStack::leaveRetransmitMode() {
  retransmitMode_ = false;
  stack::notifyOwner(stackContext());
}

TVQ_HOT_PATH ZTResultCode RetransmitStack::processSeq(int32_t s) {
  if (s == seqNext(receive_.high)) {
    receive_.advance();
    return ZTError::eNoError;
  }
  if (seqInRange(s, seqDistance(receive_.high, send_.capacity), receive_.high)) return ZTError::eExists;
  enterRetransmitMode();
  logLevel(ZTLogLevel::eError, logPrefix(),
           u"_processSeq: entering retransmit mode, received out of range sequence %d window range: %d-%d, cursor=%d, "
           u"size=%d",
           s, receive_.low, receive_.high, receive_.cursor, receive_.size());
  return ZTError::eUnexpected;
}

TVQ_HOT_PATH ZTResultCode RetransmitStack::processAck(int32_t a) {
  if (seqInRange(a, send_.low, send_.high)) {
    // The clock only when something is acknowledged.
    if (buffer_.covers(a)) buffer_.acknowledge(a, nowMicros(), stats_->rtts);
    send_.cursor = a;
    if (retransmitMode_ && buffer_.remaining() == 0) leaveRetransmitMode();
    return ZTError::eNoError;
  }
  logLevel(ZTLogLevel::eWarning, logPrefix(),
           u"_processAck: received out of range acknowledgement %d window range: %d-%d, cursor=%d, size=%d", a,
           send_.low, send_.high, send_.cursor, send_.size());
  return ZTError::eUnexpected;
}

TVQ_HOT_PATH void RetransmitStack::push(PacketList& packets) {
  stats_->pushes.add(static_cast<int64_t>(packets.size()));
  // The caller's list is spent: the packets to deliver move to its front and go on in it.
  size_t deliver = 0;
  for (auto& packet : packets) {
    if (!packet) continue;
    RetransmitHeader header;
    ZTResultCode code = packet->popFixedCode(header);
    if (code <= ZTError::eNoError && !wellFormed(header)) code = ZTError::eBadFormat;
    if (code > ZTError::eNoError) {
      ++stats_->drops;
      logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"push: encountered error during unserialize");
      continue;
    }
    if (header.seq == kNoSeq) {
      processAck(header.ack);
    } else if (processSeq(header.seq) <= ZTError::eNoError) {
      if (&packets[deliver] != &packet) packets[deliver] = std::move(packet);
      ++deliver;
      processAck(header.ack);
    } else {
      ++stats_->drops;
    }
  }
  // A pull turned away by a full window asked nothing of the layers above: the owner must pull
  // again once acknowledgements make room, or the sender stalls with packets still to send.
  const bool resume = (refused_ || !held_.empty()) && send_.hasRoom();
  if (resume) refused_ = false;
  if (resume || ackDue()) stack::notifyOwner(stackContext());
  packets.resize(deliver);
  if (packets.empty()) return;
  ZTResult result = links().push(packets);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error pushing packets to top stack");
}

TVQ_HOT_PATH ZTResultCode RetransmitStack::pushRetransmitHeader(stack::StackPacket& packet, int32_t seq) {
  const ZTResultCode code =
      packet.pushFixedCode(RetransmitHeader(static_cast<uint16_t>(receive_.high), static_cast<uint16_t>(seq)));
  if (code > ZTError::eNoError)
    logResult(ZTResult(code), ZTLogLevel::eError, logPrefix(), u"_pushHeader: filed to push retransmission header");
  return code;
}

void RetransmitStack::prepareRetransmits(PacketList& packets) {
  const size_t first = packets.size();
  while (buffer_.remaining() > 0 && packets.size() - first < config_->maxRetransmit) {
    int32_t s = 0;
    const stack::StackPacket* stored = nullptr;
    StackPacketPtr copy;
    ZTResult result = buffer_.nextToResend(s, stored);
    if (!result.isError()) {
      result = stored->clone(copy);
      if (result.isError())
        logResult(result, ZTLogLevel::eError, logPrefix(), u"_prepareClone: failed to clone packet");
    }
    if (!result.isError()) result = pushRetransmitHeader(*copy, s);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error preparing retransmit packets");
      break;
    }
    packets.push_back(std::move(copy));
    ++stats_->retransmits;
  }
  if (buffer_.remaining() == 0) leaveRetransmitMode();
  if (packets.size() > first) receive_.cursor = receive_.high;
}

TVQ_HOT_PATH void RetransmitStack::addAckOnly(PacketList& packets) {
  StackPacketPtr packet;
  ZTResult result = stack::makePacket(std::make_shared<ZTMemBlock>(), packet);
  if (!result.isError()) result = pushRetransmitHeader(*packet, kNoSeq);
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logPrefix(), u"_preparePackets: failed to create ack-only packet");
    return;
  }
  packets.push_back(std::move(packet));
  receive_.cursor = receive_.high;
}

TVQ_HOT_PATH void RetransmitStack::preparePackets(PacketList& packets, size_t first) {
  // One time for the whole pull: its packets leave together.
  const uint64_t now = packets.size() > first ? nowMicros() : 0;
  // The packets that go out close up at the front of the caller's part of the list.
  size_t out = first;
  for (size_t i = first; i < packets.size(); ++i) {
    StackPacketPtr& packet = packets[i];
    if (!packet) continue;
    if (!send_.hasRoom()) {
      held_.push_back(std::move(packet));
      continue;
    }
    // The buffer keeps the packet as it came from above; the header goes on the one sent.
    ZTResult result = buffer_.add(seqNext(send_.high), now, *packet);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"_prepareClone: failed to clone packet");
      ++stats_->drops;
      continue;
    }
    send_.advance();
    if (pushRetransmitHeader(*packet, send_.high) > ZTError::eNoError) continue;
    if (out != i) packets[out] = std::move(packet);
    ++out;
  }
  packets.resize(out);
  if (packets.size() == first) {
    if (ackDue()) addAckOnly(packets);
  } else {
    receive_.cursor = receive_.high;
  }
}

TVQ_HOT_PATH void RetransmitStack::pull(PacketList& packets) {
  if (retransmitMode_) return prepareRetransmits(packets);
  if (!send_.hasRoom()) {
    logLevel(ZTLogLevel::eWarning, logPrefix(), u"pull: send window is full - last sent seq=%d ack=%d", send_.high,
             send_.cursor);
    refused_ = true;
    if (ackDue()) addAckOnly(packets);
    return;
  }
  const size_t first = packets.size();
  if (held_.empty()) {
    ZTResult result = links().pull(packets);
    stats_->pulls.add(static_cast<int64_t>(packets.size() - first));
    if (result.isError())
      logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: error pulling packets from top stack");
  } else {
    packets.insert(packets.end(), std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    held_.clear();
  }
  preparePackets(packets, first);
}

void RetransmitStack::handleInbound(const stack::IStackEvent& event) {
  if (event.type() == stack::EventType::eStart) return enterRetransmitMode();
  logSpurious(ZTLogLevel::eWarning, u"handleInbound: received spurious event of type %d", event);
}

void RetransmitStack::handleOutbound(const stack::IStackEvent& event) {
  logSpurious(ZTLogLevel::eError, u"handleOutbound: received spurious event: %d", event);
}

}  // namespace comm::transport
