// A channel as one end of a point-to-point link publishes it to the other: the channel element
// (its lists only when the channel is advertised), what the end states for each side's sending
// and what it last saw the other end state, and the side's request still awaiting confirmation.
// The side with the lower participant id is the left one.
#pragma once

#include <cstdint>
#include <memory>

#include "session/dstate/ChannelElement.h"

namespace comm::session::mcast {

// Values of asserted, mirrored and pending: 0 nothing, 1 block(ed), 2 unblock(ed).
namespace CarryValue {
inline constexpr int32_t eNone = 0;
inline constexpr int32_t eBlock = 1;
inline constexpr int32_t eUnblock = 2;
}  // namespace CarryValue

struct P2PSide {
  int32_t index = 0;  // 0 left, 1 right; never transmitted
  int32_t asserted = 0;
  int32_t mirrored = 0;
  int32_t pending = 0;

  // asserted << 4 | mirrored << 2 | pending, two bits each.
  uint8_t packed() const;
  void unpack(uint8_t byte);
};

// "-", "block", "unblock"; "?" for anything else.
const char16_t* carryValueName(int32_t value);

class P2PChannelElement : public ChannelElement {
 public:
  P2PChannelElement() = default;
  // The lists are taken only when advertised.
  P2PChannelElement(const ChannelElement& channel, bool advertised);

  std::unique_ptr<dstate::BaseViewElement> clone() const override { return std::make_unique<P2PChannelElement>(*this); }
  std::unique_ptr<P2PChannelElement> cloneElement() const { return std::make_unique<P2PChannelElement>(*this); }
  // The channel element's form, then left, right, the advertised bit and a reserved 0 byte.
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;

  P2PSide& side(int32_t index) { return index == 0 ? left : right; }
  const P2PSide& side(int32_t index) const { return index == 0 ? left : right; }

  P2PSide left{0};
  P2PSide right{1};
  bool advertised = false;
};

}  // namespace comm::session::mcast
