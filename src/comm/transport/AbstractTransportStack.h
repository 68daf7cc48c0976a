// AbstractTransportStack: the base of the transport stacks, which carry one session's packets
// over one connection to a neighbour. Bottom to top: the connection's io stack, a peer block
// (built anew for every io stack wired in), and the protocol blocks on the peer block's protocol
// multiplexer, which stay in the stack's protocol map across connections.
//
// Failures inside the layers never come back through push or pull: they arrive here as error or
// shutdown events and end in one scheduled error task (made from the error-task target given at
// construction, queued with the calling thread's session agent) and a torn-down connection.
// After that the owner may attach and wire in a new io stack.
//
// Every call comes on the session's scheduling thread. A call chain that runs through the io
// stack or the peer block may end the connection; both are kept alive until that chain returns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "comm/io/stack/IoStack.h"
#include "comm/logging/LogTag.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/stack/IStack.h"
#include "comm/transport/blocks/ChannelProtocolBlock.h"
#include "comm/transport/blocks/PeerBlock.h"

namespace comm::transport {

using ErrorTaskTarget = std::shared_ptr<schedule::timed::ITimedTask::IAction>;

inline constexpr int32_t kDefaultIoPriority = 5;

class AbstractTransportStack : public stack::IStack {
 public:
  AbstractTransportStack(int64_t sessionId, int32_t index, ErrorTaskTarget errorTask,
                         std::shared_ptr<io::stack::IoStack> ioStack);
  ~AbstractTransportStack() override;

  // The context is kept and handed on: to the io stack and the peer block with this stack as
  // owner, and to each protocol block with its protocol id appended to the path.
  const stack::StackContext* context() const override { return &context_; }
  void setContext(const stack::StackContext& context) override;
  // The top of the stack tree: nothing links above or below it.
  stack::StackLinkPtr getUpperLink(int64_t) override { return nullptr; }
  stack::StackLinkPtr getUpperLink() override { return nullptr; }
  void setUpperLink(int64_t, stack::StackLinkPtr) override {}
  void setUpperLink(stack::StackLinkPtr) override {}
  stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(stack::StackLinkPtr) override {}
  // Every event is spurious here.
  void handleInbound(const stack::IStackEvent& event) override;
  // From the peer block and the protocol blocks: a notification is passed down to the peer
  // block's multiplexer and the io stack; an error closes, a shutdown shuts down, each after
  // scheduling the error task when a peer block existed.
  void handleOutbound(const stack::IStackEvent& event) override;

  // The io priority, 1 to 10 (default 5); the io stack's own while one is attached.
  int32_t priority() const;
  void setPriority(int32_t priority);
  bool hasPeerBlock() const { return peer_ != nullptr; }
  bool isOpen() const { return io_ && io_->isOpen(); }
  bool isFinished() const { return io_ && io_->isFinished(); }

  virtual ZTResult init() = 0;
  // 2002 without an io stack; closes the current connection first.
  ZTResult attachIoStack(std::shared_ptr<io::stack::IoStack> ioStack);
  // 2008 without an io stack, 2009 with a peer block already built; any other failure is logged
  // and closes the stack.
  ZTResult wireup();
  ZTResult attachAndWireup(std::shared_ptr<io::stack::IoStack> ioStack);
  void close() { tearDown(false); }
  // A shutdown with a peer block, else a close.
  void shutdown() { tearDown(peer_ != nullptr); }
  // 2002 without a block, 2009 for a protocol id present; linked at once when a peer block is.
  ZTResult addProtocol(int64_t protocolId, std::shared_ptr<stack::IStack> block);
  // A channel on the stack's own protocol block: 2009 (logged) when present, 2008 before a
  // successful init.
  ZTResult addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user);
  bool hasChannel(uint32_t author, uint32_t number) const;

  const std::shared_ptr<io::stack::IoStack>& ioStack() const { return io_; }
  const std::shared_ptr<PeerBlock>& peerBlock() const { return peer_; }
  virtual const char16_t* name() const = 0;
  // "Session <id> <name>[<index>]::" or "<name>::".
  const logging::ILogPrefix& logPrefix() const;

 protected:
  // The records a new peer block is built from.
  virtual PeerBlockRecords peerBlockRecords() const = 0;
  // 2022 unless the records are `complete`, 2002 without an error-task target; with an io stack,
  // gives it the context and wires it in; then initialises `block` and adds it under
  // `protocolId` as the stack's own protocol block (2004 for an empty block; a failure is logged).
  ZTResult initWith(bool complete, std::shared_ptr<ChannelProtocolBlock> block, int64_t protocolId);
  // The failure is logged with `what` and answered.
  ZTResult logFailure(const ZTResult& result, const char16_t* what) const;

 private:
  // Builds and initialises the peer block: 2004 when it cannot be made, else its init's answer.
  ZTResult buildPeerBlock(std::shared_ptr<PeerBlock>& out) const;
  stack::StackContext childContext() const;
  // Gives the io stack this stack as owner and the io priority.
  void adoptIoStack();
  stack::StackContext protocolContext(int64_t protocolId) const;
  ZTResult linkProtocols();
  void tearDown(bool shutdown);
  void scheduleError();

  stack::StackContext context_;
  std::shared_ptr<io::stack::IoStack> io_;
  std::shared_ptr<PeerBlock> peer_;
  std::map<int64_t, std::shared_ptr<stack::IStack>> protocols_;
  std::shared_ptr<ChannelProtocolBlock> channels_;
  ErrorTaskTarget errorTask_;
  int32_t priority_ = kDefaultIoPriority;
  mutable std::shared_ptr<logging::deprecated::MCLogTag> tag_;
};

// A transport stack built from a configuration set and a statistics set, which name the peer
// block's four records alike.
template <class ConfigSet, class StatsSet>
class RecordedTransportStack : public AbstractTransportStack {
 public:
  RecordedTransportStack(int64_t sessionId, int32_t index, ConfigSet config, StatsSet stats, ErrorTaskTarget errorTask,
                         std::shared_ptr<io::stack::IoStack> ioStack)
      : AbstractTransportStack(sessionId, index, std::move(errorTask), std::move(ioStack)),
        config_(std::move(config)),
        stats_(std::move(stats)) {}
  const ConfigSet& configSet() const { return config_; }
  const StatsSet& statsSet() const { return stats_; }

 protected:
  PeerBlockRecords peerBlockRecords() const override {
    return {config_.shaping, config_.framing, config_.keepAlive, config_.protoMux,
            stats_.shaping,  stats_.framing,  stats_.keepAlive,  stats_.protoMux};
  }
  bool recordsComplete() const { return config_.isComplete() && stats_.isComplete(); }

  ConfigSet config_;
  StatsSet stats_;
};

}  // namespace comm::transport
