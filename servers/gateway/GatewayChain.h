// GatewayChain: the gateway's end of one rpc connection after the connect exchange, the same
// layers as the client's rpc transport stack (framing with long frames, keep-alive, protocol
// multiplexer, the rpc protocol block as protocol 1) linked straight from the bottom up, with a
// channel user on channels 2 to 5 of every author it is given. Each frame of a channel holds one
// rpc message. The chain owns every layer: notifications go to the protocol multiplexer, errors
// (a dead peer among them) are counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stack/LayerChain.h"
#include "comm/transport/ProtocolMux.h"
#include "comm/transport/rpc/ProtocolBlock.h"
#include "session/rpc/RpcMessage.h"

namespace standin {

struct ChannelAddress {
  uint32_t author = 0;
  uint32_t number = 0;
  friend bool operator<(const ChannelAddress& a, const ChannelAddress& b) {
    return a.author != b.author ? a.author < b.author : a.number < b.number;
  }
};

// One channel's top: what arrived, and what waits to go down.
class ChannelUser : public comm::stack::AbstractAtomicStack {
 public:
  void push(comm::stack::PacketList& packets) override;
  void pull(comm::stack::PacketList& packets) override;
  const char16_t* name() const override { return u"standin::ChannelUser"; }
  void send(std::shared_ptr<comm::session::rpc::RpcMessage> message);

  std::vector<std::shared_ptr<comm::session::rpc::RpcMessage>> received;
  uint64_t unreadable = 0;

 private:
  std::vector<std::shared_ptr<comm::session::rpc::RpcMessage>> outgoing_;
};

class GatewayChain : public comm::stack::LayerChainOwner {
 public:
  GatewayChain();
  ~GatewayChain() override;
  // Builds and links the layers with the channels of `authors`, then starts them.
  ZTResult init(const std::vector<uint32_t>& authors);
  void push(comm::stack::PacketList& chunks) { chain_.push(chunks); }
  void pull(comm::stack::PacketList& frames) { chain_.pull(frames); }
  const std::map<ChannelAddress, std::shared_ptr<ChannelUser>>& channels() const { return users_; }
  uint64_t errors() const { return errors_; }

  void handleOutbound(const comm::stack::IStackEvent& event) override;

 private:
  comm::stack::LayerChain chain_;
  std::shared_ptr<comm::transport::ProtocolMux> protoMux_;
  std::shared_ptr<comm::transport::rpc::ProtocolBlock> protocol_;
  std::map<ChannelAddress, std::shared_ptr<ChannelUser>> users_;
  uint64_t errors_ = 0;
};

}  // namespace standin
