/*
 * Builds and takes apart one session's connection: an io stack, a peer block linked above it, and
 * protocol blocks linked to the peer block by id. attachIoStack stores an io stack, wireup builds
 * a peer block over it and links the protocol blocks, and tearDown undoes both but leaves the
 * protocol map for the next connection. handleOutbound passes notifications down and answers an
 * error or shutdown by tearing down. A peer block is held only while an io stack is, so tearDown
 * need test only the io stack.
 */
#include "comm/transport/AbstractTransportStack.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/stack/StackLink.h"

namespace comm::transport {

namespace EventType = stack::EventType;
using logging::logLevel;
using logging::logResult;

// The io stack is only stored. Wiring needs peerBlockRecords, which is pure virtual and cannot be
// called during construction, so it waits for initWith or wireup.
AbstractTransportStack::AbstractTransportStack(int64_t sessionId, int32_t index, ErrorTaskTarget errorTask,
                                               std::shared_ptr<io::stack::IoStack> ioStack)
    : io_(std::move(ioStack)), errorTask_(std::move(errorTask)) {
  context_.sessionId = sessionId;
  context_.index = index;
}

// Tear-down logs nothing and calls nothing virtual, so it is safe here.
AbstractTransportStack::~AbstractTransportStack() { close(); }

stack::StackContext AbstractTransportStack::childContext() const {
  stack::StackContext child = context_;
  child.owner = const_cast<AbstractTransportStack*>(this);
  return child;
}

stack::StackContext AbstractTransportStack::protocolContext(int64_t protocolId) const {
  stack::StackContext child = childContext();
  child.path.push_back(protocolId);
  return child;
}

void AbstractTransportStack::setContext(const stack::StackContext& context) {
  context_ = context;
  // The tag carries the session id and index, so it is dropped here and made again by the next
  // logPrefix call.
  tag_.reset();
  if (io_) io_->setContext(childContext());
  if (peer_) peer_->setContext(childContext());
  for (auto& [id, block] : protocols_) block->setContext(protocolContext(id));
}

const logging::ILogPrefix& AbstractTransportStack::logPrefix() const {
  if (!tag_) tag_ = logging::makeLayerTag(context_.sessionId, name(), context_.index);
  return *tag_;
}

ZTResult AbstractTransportStack::logFailure(const ZTResult& result, const char16_t* what) const {
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), what);
  return result;
}

ZTResult AbstractTransportStack::addChannel(uint32_t author, uint32_t number, std::shared_ptr<stack::IStack> user) {
  ZTResult result = channels_ ? channels_->addChannel(author, number, std::move(user)) : ZTResult(ZTError::eNotFound);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logPrefix(), u"addChannel: failed to add channel %d:%d",
              static_cast<int32_t>(author), static_cast<int32_t>(number));
  return result;
}

bool AbstractTransportStack::hasChannel(uint32_t author, uint32_t number) const {
  return channels_ && channels_->hasChannel(author, number);
}

ZTResult AbstractTransportStack::buildPeerBlock(std::shared_ptr<PeerBlock>& out) const {
  out.reset(new (std::nothrow) PeerBlock(peerBlockRecords()));
  if (!out) return ZTError::eNoMemory;
  return out->init();
}

int32_t AbstractTransportStack::priority() const { return io_ ? io_->priority() : priority_; }

void AbstractTransportStack::setPriority(int32_t priority) {
  // Clamped to 1 to 10, so 0 becomes 1 and 42 becomes 10. It is kept even without an io stack, and
  // adoptIoStack hands it to the next one.
  priority_ = priority < 1 ? 1 : priority > 10 ? 10 : priority;
  if (io_) io_->setPriority(priority_);
}

ZTResult AbstractTransportStack::initWith(bool complete, std::shared_ptr<ChannelProtocolBlock> block,
                                          int64_t protocolId) {
  if (!complete) return ZTError::eVerifyFailed;
  if (!errorTask_) return ZTError::eNullPointer;
  // Without an io stack the block below is only entered in the map, and a later wireup links it.
  // With one, the peer block exists by the time addProtocol runs, so the block is linked there.
  if (io_) {
    adoptIoStack();
    ZTResult wired = wireup();
    if (wired.isError()) return wired;
  }
  ZTResult result = block ? block->init() : ZTResult(ZTError::eNoMemory);
  if (!result.isError()) result = addProtocol(protocolId, block);
  // Set only after full success, so addChannel answers eNotFound until then. The protocol map
  // shares ownership of the same block.
  if (!result.isError()) channels_ = std::move(block);
  return logFailure(result, u"init: failed to initialize the protocol-block");
}

ZTResult AbstractTransportStack::attachIoStack(std::shared_ptr<io::stack::IoStack> ioStack) {
  if (!ioStack) return ZTError::eNullPointer;
  // Comes after the null check, so a null argument leaves the current connection alone, and before
  // the assignment, because tearDown works on whatever io_ holds.
  close();
  io_ = std::move(ioStack);
  adoptIoStack();
  return ZTError::eNoError;
}

void AbstractTransportStack::adoptIoStack() {
  io_->setContext(childContext());
  io_->setPriority(priority_);
}

ZTResult AbstractTransportStack::attachAndWireup(std::shared_ptr<io::stack::IoStack> ioStack) {
  ZTResult result = attachIoStack(std::move(ioStack));
  return result.isError() ? result : wireup();
}

// Stops at the first failure and leaves the cleanup to wireup, whose close unlinks every block in
// the map, reached or not.
ZTResult AbstractTransportStack::linkProtocols() {
  for (auto& [id, block] : protocols_) {
    ZTResult result = stack::linkStacksById(true, block, peer_, id);
    if (result.isError()) return result;
    block->handleInbound(stack::StartEvent());
  }
  return ZTError::eNoError;
}

ZTResult AbstractTransportStack::wireup() {
  if (!io_) return ZTError::eNotFound;
  if (peer_) return ZTError::eExists;
  std::shared_ptr<PeerBlock> peer;
  ZTResult result = buildPeerBlock(peer);
  if (!result.isError()) {
    // Stored before linking, so that close finds the block and unlinks it if a later step fails.
    // The context goes in first, so the block has its owner by the time StartEvent reaches it.
    peer_ = std::move(peer);
    peer_->setContext(childContext());
    result = stack::linkStacks(true, peer_, io_);
  }
  if (!result.isError()) {
    peer_->handleInbound(stack::StartEvent());
    result = linkProtocols();
  }
  if (result.isError()) {
    logFailure(result, u"wireup: failed to wire-in io-stack");
    close();
  }
  return result;
}

ZTResult AbstractTransportStack::addProtocol(int64_t protocolId, std::shared_ptr<stack::IStack> block) {
  if (!block) return ZTError::eNullPointer;
  if (protocols_.count(protocolId) != 0) return ZTError::eExists;
  // Linked before it enters the map, so a failed link leaves the map unchanged and the id free.
  if (peer_) {
    ZTResult result = stack::linkStacksById(true, block, peer_, protocolId);
    if (result.isError()) return result;
  }
  block->setContext(protocolContext(protocolId));
  protocols_.emplace(protocolId, std::move(block));
  return ZTError::eNoError;
}

void AbstractTransportStack::tearDown(bool shutdown) {
  if (!io_) return;
  // Both members are emptied before any event goes out, so a close raised by those events returns
  // at the check above instead of tearing down twice. The locals keep the objects alive to the
  // end.
  std::shared_ptr<io::stack::IoStack> io = std::move(io_);
  io_.reset();
  if (peer_) {
    std::shared_ptr<PeerBlock> peer = std::move(peer_);
    peer_.reset();
    stack::unlinkStacks(peer, io);
    for (auto& [id, block] : protocols_) stack::unlinkStacksById(block, peer, id);
    // Replaces the context that names this stack as owner before the block gets its last event.
    // The io stack is treated the same way below.
    peer->setContext(stack::StackContext());
    peer->handleInbound(stack::CloseEvent(ZTError::eNoError));
  }
  io->setContext(stack::StackContext());
  if (shutdown)
    io->handleInbound(io::stack::ShutdownEvent());
  else
    io->handleInbound(stack::CloseEvent(ZTError::eNoError));
}

void AbstractTransportStack::scheduleError() {
  std::shared_ptr<schedule::timed::ITimedTask> task;
  ZTResult result = schedule::timed::createTimedTask(errorTask_, task);
  if (!result.isError()) {
    ISessionAgent* agent = getThreadSessionAgent();
    schedule::SchedulingService* service = agent ? agent->schedulingService() : nullptr;
    // Needs a calling thread with a session agent and a scheduling service. Without either, the
    // failure is logged and the caller's teardown still goes ahead.
    result = service ? service->schedule(task) : ZTResult(ZTError::eNullPointer);
  }
  logFailure(result, u"_scheduleError: failed to schedule error task");
}

void AbstractTransportStack::handleInbound(const stack::IStackEvent& event) {
  logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleInbound: spurious event: %d", event.type());
}

void AbstractTransportStack::handleOutbound(const stack::IStackEvent& event) {
  // Either may be dropped below while the chain that raised the event still runs in it.
  const std::shared_ptr<io::stack::IoStack> keepIo = io_;
  const std::shared_ptr<PeerBlock> keepPeer = peer_;
  switch (event.type()) {
    case EventType::eNotify:
      // The peer block comes first, so its multiplexer has the link marked ready before the io
      // stack hears of the data. io_ is tested afterwards because the peer block's handling may
      // have ended the connection.
      if (peer_) peer_->handleInbound(event);
      if (io_) io_->handleInbound(event);
      return;
    case EventType::eError:
      // Must be asked before close, which clears peer_. A second error from the same connection
      // then finds no peer block and schedules no further task.
      if (peer_) scheduleError();
      close();
      return;
    case EventType::eShutdown:
      if (peer_) scheduleError();
      shutdown();
      return;
    default:
      logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleOutbound: spurious event: %d", event.type());
  }
}

}  // namespace comm::transport
