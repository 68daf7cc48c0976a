// ChannelMux: the top layer of a protocol block; its upper links are channel blocks named by the
// 64-bit form of a channel id: the author's participant id in the high 32 bits, the channel
// number in the low 32 bits. On the wire: author, then number, each 32-bit big-endian.
//
// On receipt the number is sign-extended before the author is or-ed in, as peers have always
// read it: numbers below 2^31 give exactly author:number, larger ones a high word of all ones.
#pragma once

#include "comm/transport/AbstractMux.h"

namespace comm::transport {

struct ChannelMuxHeader : stack::PacketHeader {
  ChannelMuxHeader(uint32_t author = 0, uint32_t number = 0) : author(author), number(number) {}
  ZTResult write(ZTMemWriter& writer) const override;
  ZTResult read(ZTMemReader& reader) override;
  ZTResult clone(std::shared_ptr<stack::PacketHeader>& out) const override { return stack::cloneHeader(*this, out); }
  static constexpr uint32_t kFixedSize = 8;
  TVQ_HOT_PATH uint32_t fixedSize() const override { return kFixedSize; }
  TVQ_HOT_PATH void writeFixed(uint8_t* out) const override {
    stack::putUInt32(out, author);
    stack::putUInt32(out + 4, number);
  }
  TVQ_HOT_PATH uint32_t readFixed(const uint8_t* in, uint32_t size) override {
    if (size < 8) return 0;
    author = stack::getUInt32(in);
    number = stack::getUInt32(in + 4);
    return 8;
  }
  int64_t linkId() const;
  uint32_t author;
  uint32_t number;
};

// The link id of a channel.
inline int64_t channelLinkId(uint32_t author, uint32_t number) {
  return static_cast<int64_t>((uint64_t{author} << 32) | number);
}

class ChannelMux : public AbstractMux {
 public:
  using AbstractMux::AbstractMux;
  const char16_t* name() const override { return u"ChannelMux"; }

 protected:
  ZTResultCode addHeader(int64_t linkId, stack::StackPacket& packet) override;
  size_t addHeaders(int64_t linkId, stack::PacketTrain& train, size_t at, size_t end, size_t kept) override;
  ZTResultCode processHeader(stack::StackPacket& packet, int64_t& linkId) override;
  size_t processHeaders(stack::PacketTrain& train, TrainLinks& links) override;
};

}  // namespace comm::transport
