// PeerChannelAdaptor: the top layer of a neighbour's rpc transport stack for one channel of the
// neighbour's network peer. Each frame from below holds exactly one rpc message; what the network
// peer's carry hands out goes down one message a frame. The adaptor listens to its carry, so that
// messages starting to wait ask the stack below for a pull.
//
// A frame that does not read as an rpc message counts as a read error in "drops" and is skipped;
// the others still reach the engine. Made with std::make_shared; runs on the session agent thread.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/StackPacket.h"
#include "comm/transport/AdaptorStats.h"
#include "session/rpc/RpcEngine.h"

namespace comm::routing::rpc {

// The one rpc message of a frame: what the layers below left unread, then the payload. 2014 for
// an empty frame, else the message reader's answer; `size` gets the bytes read.
ZTResult readFrameMessage(const stack::StackPacket& packet, MessagePtr& out, uint32_t& size);
// The frame that carries one message; null when it does not serialize.
std::shared_ptr<stack::StackPacket> messageFrame(const session::rpc::RpcMessage& message);

class PeerChannelAdaptor : public stack::AbstractAtomicStack, public ChannelListener {
 public:
  static constexpr uint32_t kFrameReserve = 1024;

  // Null stats: a record of its own.
  PeerChannelAdaptor(std::shared_ptr<CarryState> carry, std::shared_ptr<transport::RpcAdaptorStats> stats = nullptr);
  ~PeerChannelAdaptor() override;

  void push(stack::PacketList& packets) override;
  void pull(stack::PacketList& packets) override;
  void notify(uint64_t target, int32_t value) override;
  const char16_t* name() const override { return u"rpc::PeerChannelAdapter"; }
  const transport::RpcAdaptorStats& stats() const { return *stats_; }
  const std::shared_ptr<CarryState>& carry() const { return carry_; }

 private:
  std::shared_ptr<CarryState> carry_;
  std::shared_ptr<transport::RpcAdaptorStats> stats_;
  logging::SimpleTag tag_;
};

}  // namespace comm::routing::rpc
