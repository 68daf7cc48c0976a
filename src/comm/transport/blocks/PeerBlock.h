// PeerBlock: the lower layers of a transport stack, those that speak to one peer over one io
// stack: shaping (only when its mode is not eAbsent), framing, keep-alive and the protocol
// multiplexer, bottom to top. The transport stack builds one for every io stack it wires in and
// drops it when the connection ends; the protocol blocks above it outlive it.
//
// Events from the transport stack: StartEvent and CloseEvent go to the keep-alive layer (its
// clocks start; its activity check stops), NotifyEvent to the protocol multiplexer (the protocol
// block that raised it is marked ready). Notifications and errors raised by the layers go on to
// the owner.
#pragma once

#include <memory>

#include "comm/transport/AbstractMux.h"
#include "comm/transport/FramingStack.h"
#include "comm/transport/KeepAliveStack.h"
#include "comm/transport/ProtocolMux.h"
#include "comm/transport/ShapingStack.h"
#include "comm/transport/blocks/AbstractBlock.h"

namespace comm::transport {

struct PeerBlockRecords {
  std::shared_ptr<io::bandwidth::ShapingConfig> shapingConfig;
  std::shared_ptr<FramingConfig> framingConfig;
  std::shared_ptr<KeepAliveConfig> keepAliveConfig;
  std::shared_ptr<MuxConfig> protoMuxConfig;
  std::shared_ptr<ShapingStats> shapingStats;
  std::shared_ptr<stats::LayerStats> framingStats;
  std::shared_ptr<KeepAliveStats> keepAliveStats;
  std::shared_ptr<stats::LayerStats> protoMuxStats;
};

class PeerBlock : public AbstractBlock {
 public:
  explicit PeerBlock(PeerBlockRecords records) : records_(std::move(records)) {}
  // Detaches and unlinks the layers; the keep-alive check stops.
  ~PeerBlock() override;
  // Builds and links the layers: the first failure (the shaping layer's or the keep-alive
  // layer's init, which needs the thread's session agent), 2004 when a layer cannot be made.
  ZTResult init();

  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"PeerBlock"; }

  const std::shared_ptr<ShapingStack>& shaping() const { return shaping_; }
  const std::shared_ptr<FramingStack>& framing() const { return framing_; }
  const std::shared_ptr<KeepAliveStack>& keepAlive() const { return keepAlive_; }
  const std::shared_ptr<ProtocolMux>& protoMux() const { return protoMux_; }
  size_t layerCount() const;

 protected:
  stack::IStack* top() const override { return protoMux_.get(); }
  stack::IStack* bottom() const override;
  void handOn(const stack::StackContext& child) override;

 private:
  PeerBlockRecords records_;
  std::shared_ptr<ShapingStack> shaping_;
  std::shared_ptr<FramingStack> framing_;
  std::shared_ptr<KeepAliveStack> keepAlive_;
  std::shared_ptr<ProtocolMux> protoMux_;
};

}  // namespace comm::transport
