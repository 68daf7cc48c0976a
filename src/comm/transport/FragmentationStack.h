// FragmentationStack: splits packets whose payload is larger than maxFragSize into fragments
// going down and joins them again going up; one per channel. It also rations a pull: at most
// maxFragments packets whose payloads add up to less than the byte budget, so one channel with a
// large packet cannot fill a whole pull of the multiplexer below.
//
// Header, one byte: bit 0 fragment, bit 1 last (0x00 whole packet, 0x01 fragment, 0x03 last
// fragment). Only the first fragment carries the headers pushed above this layer.
//
// A series whose joined size would pass maxPktSize is refused as it arrives (the fragments
// received are dropped and an ErrorEvent raised), so a peer cannot make the layer hold more than
// maxPktSize bytes for a packet.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/config/IConfigRecord.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/SpareList.h"
#include "comm/stats/CoreStats.h"

namespace comm::transport {

inline constexpr uint8_t kFragmentFlag = 0x01;
inline constexpr uint8_t kLastFragmentFlag = 0x02;

struct FragmentationConfig : config::IConfigRecord {
  uint32_t maxFragments = 15;
  uint32_t byteBudget = 12288;  // no key
  uint32_t maxFragSize = 2048;
  uint32_t maxPktSize = 102400;
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

struct FragmentationStats : stats::LayerStats {
  uint32_t overSizedFrags = 0;
  uint32_t overSizedPkts = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

using FragmentationHeader = stack::ByteHeader<struct FragmentationTag>;

class FragmentationStack : public stack::AbstractAtomicStack {
 public:
  FragmentationStack(std::shared_ptr<FragmentationConfig> config, std::shared_ptr<FragmentationStats> stats);
  void pull(stack::PacketList& packets) override;
  void push(stack::PacketList& packets) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"FragmentationStack"; }

  size_t outgoing() const { return outgoing_.size() - sent_; }
  size_t reassembling() const { return reassembly_.size(); }

 private:
  // Takes the packet when it can serve as the first fragment.
  ZTResult fragment(stack::StackPacketPtr& packet);
  ZTResult fill();
  void prepare(stack::PacketList& pulled);
  ZTResult extract(stack::PacketList& packets);
  // Takes the packet from the caller's list when it keeps or delivers it.
  ZTResult accumulate(stack::StackPacketPtr& packet, uint8_t flags, stack::StackPacketPtr& out);
  ZTResult reassemble(stack::StackPacketPtr& out);
  void dropSeries();

  std::shared_ptr<FragmentationConfig> config_;
  std::shared_ptr<FragmentationStats> stats_;
  // The outgoing list is outgoing_ from sent_ on: a pull takes from the front by moving sent_,
  // and the list is emptied (keeping its room) once all of it is sent.
  stack::PacketList outgoing_;
  size_t sent_ = 0;
  stack::PacketList reassembly_;
  uint64_t reassemblySize_ = 0;
  stack::SpareList<stack::PacketList> pulled_;
};

}  // namespace comm::transport
