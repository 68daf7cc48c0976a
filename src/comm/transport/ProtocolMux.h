// ProtocolMux: the top layer of a peer block; its upper links are protocol blocks named by a
// one-byte protocol number (the low 8 bits of the link id).
#pragma once

#include "comm/transport/AbstractMux.h"

namespace comm::transport {

using ProtocolMuxHeader = stack::ByteHeader<struct ProtocolMuxTag>;

class ProtocolMux : public AbstractMux {
 public:
  using AbstractMux::AbstractMux;
  const char16_t* name() const override { return u"ProtocolMux"; }

 protected:
  ZTResultCode addHeader(int64_t linkId, stack::StackPacket& packet) override;
  size_t addHeaders(int64_t linkId, stack::PacketTrain& train, size_t at, size_t end, size_t kept) override;
  ZTResultCode processHeader(stack::StackPacket& packet, int64_t& linkId) override;
  size_t processHeaders(stack::PacketTrain& train, TrainLinks& links) override;
};

}  // namespace comm::transport
