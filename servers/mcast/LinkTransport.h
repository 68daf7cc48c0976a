// LinkTransport: the transport layers of one stand-in connection, linked straight from the bottom
// up as the endpoint's transport stack has them: framing, keep-alive, protocol multiplexer, and the
// protocol block as protocol 0 (retransmission, channel multiplexer, one channel block per
// channel). Channels join while the connection runs, as the routing engine carries them.
//
// The protocol block lives as long as the transport, as an endpoint's does: a resumed connection
// goes on with its numbering and first sends again what is unacknowledged. The layers below it are
// made anew for every connection.
//
// It is the owner of every layer: notifications go to the protocol multiplexer, errors are counted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/stack/LayerChain.h"
#include "comm/transport/FramingStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/ProtocolMux.h"
#include "comm/transport/blocks/ProtocolBlock.h"

namespace standin {

class LinkTransport : public comm::stack::LayerChainOwner {
 public:
  // Null clock: the comm clock.
  explicit LinkTransport(uint32_t serverId, comm::AdjustedTime* clock = nullptr);
  ~LinkTransport() override;
  LinkTransport(const LinkTransport&) = delete;
  LinkTransport& operator=(const LinkTransport&) = delete;

  // Builds and links the layers and starts keep-alive and retransmission.
  ZTResult init();
  // A new connection under the same protocol block: fresh framing, keep-alive and multiplexer.
  ZTResult attach();
  // Received bytes, up through every layer.
  void push(comm::stack::PacketList& chunks) { chain_.push(chunks); }
  // The frames ready to send.
  void pull(comm::stack::PacketList& frames) { chain_.pull(frames); }
  // The same as bytes: what came from the peer, and what is to go to it (appended).
  void pushBytes(const uint8_t* data, uint32_t size);
  void pullBytes(std::vector<uint8_t>& out);
  // 2009 when the channel has a user already.
  ZTResult addChannel(uint32_t author, uint32_t number, std::shared_ptr<comm::stack::IStack> user);
  bool hasChannel(uint32_t author, uint32_t number) const;
  // Errors since the last attach.
  uint64_t errors() const { return errors_; }

  void handleOutbound(const comm::stack::IStackEvent& event) override;

 private:
  comm::AdjustedTime* clock_;
  comm::stack::LayerChain chain_;
  std::shared_ptr<comm::transport::FramingStack> framing_;
  std::shared_ptr<comm::transport::KeepAliveStack> keepAlive_;
  std::shared_ptr<comm::transport::ProtocolMux> protoMux_;
  std::shared_ptr<comm::transport::ProtocolBlock> protocol_;
  uint64_t errors_ = 0;
};

}  // namespace standin
