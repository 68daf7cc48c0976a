// FlowControlStack: window flow control. At most `tokens` data packets may be unacknowledged by
// the peer; the peer's data packets are acknowledged by count, on the next data packet going out
// or, with nothing to carry them, on a bare acknowledgement.
//
// Header, 4 bytes big-endian: kind, then the number of the peer's data packets acknowledged.
// Kind in the current form: 1 data, 0 bare acknowledgement (a receiver reads bit 0). In the
// deprecated form a data packet carries its payload size modulo 65,536 and a bare acknowledgement
// 0, and any non-zero kind reads as data; a data packet whose size is a multiple of 65,536 (an
// empty one included) carries 1 there, so the peer does not take it for an acknowledgement.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "comm/config/IConfigRecord.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stats/CoreStats.h"

namespace comm::transport {

struct FlowControlConfig : config::IConfigRecord {
  uint16_t tokens = 4;
  bool deprecated = false;
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

struct FlowControlHeader : stack::PacketHeader {
  FlowControlHeader(uint16_t kind = 0, uint16_t acks = 0) : kind(kind), acks(acks) {}
  ZTResult write(ZTMemWriter& writer) const override;
  ZTResult read(ZTMemReader& reader) override;
  ZTResult clone(std::shared_ptr<stack::PacketHeader>& out) const override { return stack::cloneHeader(*this, out); }
  uint16_t kind;
  uint16_t acks;
};

class FlowControlStack : public stack::AbstractAtomicStack {
 public:
  FlowControlStack(std::shared_ptr<FlowControlConfig> config, std::shared_ptr<stats::LayerStats> stats);
  // 2022 for a window of 0.
  ZTResult validate() const;
  void pull(stack::PacketList& packets) override;
  void push(stack::PacketList& packets) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"FlowControlStack"; }

  uint16_t credit() const { return credit_; }
  uint16_t acksOwed() const { return acksOwed_; }
  size_t queued() const { return queue_.size(); }

 private:
  uint16_t dataKind(const stack::StackPacket& packet) const;
  bool isData(uint16_t kind) const;
  ZTResult addHeaders(stack::PacketList& packets, size_t first);
  ZTResult processPacket(const stack::StackPacketPtr& packet, stack::PacketList& out);

  std::shared_ptr<FlowControlConfig> config_;
  std::shared_ptr<stats::LayerStats> stats_;
  uint16_t credit_;
  uint16_t acksOwed_ = 0;
  std::deque<stack::StackPacketPtr> queue_;
  bool notified_ = false;
};

}  // namespace comm::transport
