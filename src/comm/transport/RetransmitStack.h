// RetransmitStack: numbers the packets of a protocol block, keeps a copy of each until the peer
// acknowledges it, and sends the unacknowledged ones again after a reconnection (StartEvent) or
// when the peer's numbering is found broken. There is no timer.
//
// Header, 4 bytes big-endian: acknowledgement (the last sequence number received in order), then
// this packet's sequence number, or 0xFFFF for an acknowledgement-only packet. The first packet
// is number 1 and acknowledges 0.
//
// An acknowledgement-only packet leaves even while the send window is full: acknowledgements use
// no room in the window, and if two peers with full windows held them back neither would ever
// free the other's window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "comm/config/IConfigRecord.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stats/CoreStats.h"
#include "comm/transport/SequenceWindow.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

struct RetransmitConfig : config::IConfigRecord {
  uint32_t sendWindow = 256;  // low 16 bits used
  uint32_t ackWindow = 128;   // low 16 bits used
  uint32_t maxRetransmit = 10;
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

struct RetransmitStats : stats::LayerStats {
  RetransmitStats();
  int64_t retransmits = 0;
  int64_t modeActivations = 0;
  stats::Histogram rtts;  // milliseconds
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

struct RetransmitHeader : stack::PacketHeader {
  RetransmitHeader(uint16_t ack = 0, uint16_t seq = 0) : ack(ack), seq(seq) {}
  ZTResult write(ZTMemWriter& writer) const override;
  ZTResult read(ZTMemReader& reader) override;
  ZTResult clone(std::shared_ptr<stack::PacketHeader>& out) const override { return stack::cloneHeader(*this, out); }
  static constexpr uint32_t kFixedSize = 4;
  TVQ_HOT_PATH uint32_t fixedSize() const override { return kFixedSize; }
  TVQ_HOT_PATH void writeFixed(uint8_t* out) const override {
    stack::putUInt16(out, ack);
    stack::putUInt16(out + 2, seq);
  }
  TVQ_HOT_PATH uint32_t readFixed(const uint8_t* in, uint32_t size) override {
    if (size < 4) return 0;
    const uint32_t both = stack::getUInt32(in);
    ack = static_cast<uint16_t>(both >> 16);
    seq = static_cast<uint16_t>(both);
    return 4;
  }
  uint16_t ack;
  uint16_t seq;
};

class RetransmitStack : public stack::AbstractAtomicStack {
 public:
  // Null clock: the comm clock.
  RetransmitStack(std::shared_ptr<RetransmitConfig> config, std::shared_ptr<RetransmitStats> stats,
                  AdjustedTime* clock = nullptr);
  // 2022 unless both window capacities are 1 to 32,767.
  ZTResult validate() const;
  void pull(stack::PacketList& packets) override;
  void pullTrain(stack::PacketTrain& train) override;
  void push(stack::PacketList& packets) override;
  // As push, car by car; the train is spent.
  void pushTrain(stack::PacketTrain& train) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"RetransmitStack"; }

  bool retransmitMode() const { return retransmitMode_; }
  const SequenceWindow& sendWindow() const { return send_; }
  const SequenceWindow& receiveWindow() const { return receive_; }
  size_t held() const { return held_.size() + heldTrain_.size(); }
  size_t unacknowledged() const { return buffer_.size(); }

 private:
  uint64_t nowMicros() const { return static_cast<uint64_t>(clock_->now(TimeUnit::eMicroseconds)); }
  void enterRetransmitMode();
  void leaveRetransmitMode();
  // Codes, not results: every packet asks. The usual case is decided in line, the rest (with its
  // logging) out of line.
  ZTResultCode processSeq(int32_t s) {
    if (s != seqNext(receive_.high)) return unexpectedSeq(s);
    receive_.advance();
    return ZTError::eNoError;
  }
  ZTResultCode processAck(int32_t a) {
    if (!seqInRange(a, send_.low, send_.high)) return unexpectedAck(a);
    if (buffer_.covers(a)) acknowledge(a);
    send_.cursor = a;
    if (retransmitMode_ && buffer_.remaining() == 0) leaveRetransmitMode();
    return ZTError::eNoError;
  }
  ZTResultCode unexpectedSeq(int32_t s);
  TVQ_COLD_PATH ZTResultCode unexpectedAck(int32_t a);
  // The clock only when something is acknowledged.
  void acknowledge(int32_t a);
  bool ackDue() const { return !receive_.hasRoom(); }
  // Numbers outside the 15-bit space (other than the acknowledgement-only mark) cannot be placed
  // in any window and would corrupt the buffer's arithmetic.
  static bool wellFormed(const RetransmitHeader& h) {
    return h.ack < kSeqModulus && (h.seq < kSeqModulus || h.seq == kNoSeq);
  }
  // A received header read with `code`: whether its packet goes up (logged and counted if not).
  bool admit(ZTResultCode code, const RetransmitHeader& header) {
    if (code > ZTError::eNoError || !wellFormed(header)) return unreadable(code);
    if (header.seq == kNoSeq) {
      processAck(header.ack);
      return false;
    }
    if (processSeq(header.seq) > ZTError::eNoError) {
      ++stats_->drops;
      return false;
    }
    processAck(header.ack);
    return true;
  }
  // A header that could not be read, or one out of its number space: counted and logged.
  TVQ_COLD_PATH bool unreadable(ZTResultCode code);
  // Once a push's headers are read: the owner told if it should pull.
  void afterPush();
  void pushed(ZTResultCode code) const;
  RetransmitHeader headerFor(int32_t seq) const {
    return RetransmitHeader(static_cast<uint16_t>(receive_.high), static_cast<uint16_t>(seq));
  }
  // In line: every packet asks.
  ZTResultCode headerPushed(ZTResultCode code) const {
    if (code > ZTError::eNoError) headerFailed(code);
    return code;
  }
  TVQ_COLD_PATH void headerFailed(ZTResultCode code) const;
  // The steps of a pull, for a list of packets and for a train's cars alike.
  ZTResultCode headerOn(stack::PacketList& out, size_t i, int32_t seq);
  ZTResultCode headerOn(stack::PacketTrain& out, size_t i, int32_t seq);
  ZTResultCode appendKept(const RetransmitBuffer::Entry& entry, stack::PacketList& out);
  ZTResultCode appendKept(const RetransmitBuffer::Entry& entry, stack::PacketTrain& out);
  ZTResult keep(stack::PacketList& out, size_t i, uint64_t now);
  ZTResult keep(stack::PacketTrain& out, size_t i, uint64_t now);
  // Holds everything from `from` on until the window has room again.
  void hold(stack::PacketList& out, size_t from);
  void hold(stack::PacketTrain& out, size_t from);
  static bool present(const stack::PacketList& out, size_t i) { return out[i] != nullptr; }
  static bool present(const stack::PacketTrain&, size_t) { return true; }
  static void moveItem(stack::PacketList& out, size_t from, size_t to) { out[to] = std::move(out[from]); }
  static void moveItem(stack::PacketTrain& out, size_t from, size_t to) { out.car(to) = out.car(from); }
  static void dropFrom(stack::PacketList& out, size_t n) { out.resize(std::min(n, out.size())); }
  static void dropFrom(stack::PacketTrain& out, size_t n) { out.truncate(n); }
  // False (logged, noted) when the send window is full.
  bool startPull();
  template <class Out>
  void prepareRetransmits(Out& out);
  template <class Out>
  void preparePackets(Out& packets, size_t first);
  // preparePackets for a train, with the buffer's room made once for the whole pull.
  void prepareTrain(stack::PacketTrain& train, size_t first);
  stack::StackPacketPtr makeAckOnly();
  void addAckOnly(stack::PacketList& packets);
  void addAckOnly(stack::PacketTrain& train);

  std::shared_ptr<RetransmitConfig> config_;
  std::shared_ptr<RetransmitStats> stats_;
  AdjustedTime* clock_;
  // What a pull brought beyond the window, as a list or as a train (never both).
  stack::PacketList held_;
  stack::PacketTrain heldTrain_;
  RetransmitBuffer buffer_;
  bool retransmitMode_ = false;
  bool refused_ = false;  // a pull found the send window full
  SequenceWindow send_;
  SequenceWindow receive_;
};

}  // namespace comm::transport
