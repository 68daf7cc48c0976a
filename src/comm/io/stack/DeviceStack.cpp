/*
 * Moves a connection's bytes between the socket and the stacks above through two device buffers
 * and four tasks. setupTasks(), run by init() or an attach event, makes the tasks; from then on
 * read(), write(), drivePush() and drivePull() work on the buffers and finish in reschedule(),
 * which offers the tasks that now have something to do. Failures and shutdowns go to the owner as
 * events, and the owner answers through handleInbound(). Because the tasks hold the stack strongly
 * and the stack holds the tasks, releaseTasks() has to break that cycle before the stack can go.
 */
#include "comm/io/stack/DeviceStack.h"

#include <new>

#include "comm/io/schedule/IoSchedule.h"
#include "comm/io/stack/IoStack.h"
#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"

namespace comm::io::stack {

namespace EventType = comm::stack::EventType;
namespace IoMode = schedule::IoMode;
using comm::stack::PacketList;
using logging::logLevel;
using logging::logResult;

namespace {

// The target of an unmonitor task: the descriptor id is all the schedule needs, and holding the
// stack itself is impossible while it is being destroyed.
class GoneDescriptor : public schedule::IDescriptorTarget {
 public:
  explicit GoneDescriptor(int64_t id) : id_(id) {}
  // Inert answers: a schedule that asks or runs this target moves no data.
  ZTResult read() override { return ZTError::eNoError; }
  ZTResult write() override { return ZTError::eNoError; }
  bool canRead() const override { return false; }
  bool canWrite() const override { return false; }
  int64_t descriptorId() const override { return id_; }

 private:
  int64_t id_;
};

// The task and its count in one allocation: every add and run of a task touches both, and after
// a socket call has evicted the cache one line brings in the other.
template <class T, class... Args>
std::shared_ptr<T> makeTask(Args&&... args) {
  // Running out of memory becomes a null pointer, which the callers turn into eNoMemory or a
  // failed release.
  try {
    return std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A read or write task in drive mode, made once its descriptor is watched (monitor mode).
template <class Task>
ZTResult ensureDescriptorTask(comm::schedule::ISchedule& schedule, const std::shared_ptr<DeviceStack>& self,
                              HeldTask<Task>& task) {
  // The held drive task also stands for "this descriptor is watched": releaseTasks() sends an
  // unmonitor only for a task that is held. So the monitor task is added first, and a second call
  // with the task in place adds no second monitor.
  if (task) return ZTError::eNoError;
  auto monitor = makeTask<Task>(self, IoMode::eMonitor);
  if (!monitor) return ZTError::eNoMemory;
  ZTResult result = schedule.add(monitor);
  if (result.isError()) return result;
  task.reset(makeTask<Task>(self));
  return task ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

}  // namespace

// A null device is replaced by an empty one, so that the methods can use device_ without testing
// it. The cast gives null for a null schedule or one of another kind, and reschedule() then takes
// the general path.
DeviceStack::DeviceStack(std::unique_ptr<BufferedDevice> device, comm::schedule::ISchedule* schedule)
    : device_(device ? std::move(device) : std::make_unique<BufferedDevice>(nullptr, nullptr)),
      schedule_(schedule),
      ioSchedule_(dynamic_cast<schedule::IoSchedule*>(schedule)) {
  updatePrefix();
}

// After a close or a detach no task is held any more and this does nothing.
DeviceStack::~DeviceStack() { releaseTasks(); }

// ioOwner_ is a plain pointer taken from the context and keeps nothing alive. A new context has to
// replace it before the owner goes; the io stack sets an empty one in its destructor.
void DeviceStack::setContext(const comm::stack::StackContext& context) {
  context_ = context;
  ioOwner_ = dynamic_cast<const IoStack*>(context_.owner);
  updatePrefix();
}

void DeviceStack::updatePrefix() {
  if (context_.sessionId != 0)
    prefix_.format(u"Session %I64d DeviceStack[%d]::", context_.sessionId, context_.index);
  else
    prefix_.format(u"DeviceStack[%s]::", device_->idKey().toString().c_str());
}

const IDescriptorKey* DeviceStack::findKey(int32_t type) const {
  for (const IDescriptorKey* key : keys())
    if (key->type() == type) return key;
  return nullptr;
}

TVQ_HOT_PATH int32_t DeviceStack::priority() const {
  return ioOwner_ ? ioOwner_->priority() : schedule::kDefaultPriority;
}

TVQ_HOT_PATH int32_t DeviceStack::ownerState() const {
  return ioOwner_ ? ioOwner_->state() : IoStackState::eRunning;
}

// While the owner runs (state 1) the answer is false even with empty buffers; at state 2 the
// buffers decide; past that it is true whatever they still hold. Without an owner the state counts
// as running, so such a stack is never drained.
TVQ_HOT_PATH bool DeviceStack::isDrained() const {
  const int32_t state = ownerState();
  return state > IoStackState::eShuttingDown || (state == IoStackState::eShuttingDown && buffersEmpty());
}

// A full input buffer stops the reading until drivePush() has taken its blocks; the reschedule()
// at the end of that push then offers the read task again.
TVQ_HOT_PATH bool DeviceStack::canRead() const { return device_->isInputOpen() && !input().isFull(); }

TVQ_HOT_PATH bool DeviceStack::canWrite() const {
  return device_->isOutputOpen() && (!output().isEmpty() || device_->holdsOutput());
}

ZTResult DeviceStack::init() {
  if (!device_->adaptor() || !device_->stats()) return ZTError::eNullPointer;
  if (!device_->isOpen()) return ZTError::ePreconditionFailed;
  ZTResult result = setupTasks();
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"init: failed to set up tasks");
    close();
  }
  return ZTError::eNoError;
}

// A second close returns at once. The tasks are cancelled and the unmonitor tasks handed to the
// schedule before the device is shut and closed.
void DeviceStack::close() {
  if (!device_->isOpen()) return;
  releaseTasks();
  device_->shutdownInput();
  device_->shutdownOutput();
  device_->close();
}

// Can be called again: tasks already held are kept and only the missing ones are made, which lets
// init() and a later attach event share it. The stack must be owned by a shared_ptr, since the
// tasks take a strong reference; otherwise the answer is ePreconditionFailed.
ZTResult DeviceStack::setupTasks() {
  if (!schedule_) return ZTError::eNullPointer;
  std::shared_ptr<DeviceStack> self = weak_from_this().lock();
  if (!self) return ZTError::ePreconditionFailed;
  ZTResult result = ensureDescriptorTask(*schedule_, self, readTask_);
  if (!result.isError()) result = ensureDescriptorTask(*schedule_, self, writeTask_);
  if (result.isError()) return result;
  if (!pushTask_) pushTask_.reset(makeTask<schedule::PushTask>(self));
  if (!pullTask_) pullTask_.reset(makeTask<schedule::PullTask>(self));
  if (!pushTask_ || !pullTask_) return ZTError::eNoMemory;
  // The buffers may hold bytes from before the tasks existed, so the first offers are made here.
  return reschedule();
}

TVQ_HOT_PATH ZTResult DeviceStack::reschedule() {
  if (!ioSchedule_) return rescheduleAny();
  // The io schedule takes each of the stack's own tasks straight to its stage. A task that is
  // queued or running is not asked what it wants: it cannot be added anyway.
  ZTResultCode failed = ZTError::eNoError;
  // One failed add does not stop the others; the last failure is the one logged and returned.
  // Codes up to eNoError count as success.
  auto note = [&failed](ZTResultCode code) {
    if (code > ZTError::eNoError) failed = code;
  };
  // A read task stays in its stage while it can read, so its own state answers first. For the
  // others what the buffers call for is asked first: the step just touched them, while a task
  // not called for need not be brought into the cache to be asked its state.
  if (readTask_.isSchedulable() && canRead()) note(ioSchedule_->addOwnDrive(*readTask_, readTask_.any(), descriptorId()));
  if (canWrite() && writeTask_.isSchedulable())
    note(ioSchedule_->addOwnDrive(*writeTask_, writeTask_.any(), descriptorId()));
  if (wantsPush() && pushTask_.isSchedulable()) note(ioSchedule_->addOwnPush(*pushTask_, pushTask_.any()));
  if (pullRequested_ && wantsPull() && pullTask_.isSchedulable())
    note(ioSchedule_->addOwnPull(*pullTask_, pullTask_.any(), sessionId(), priority()));
  if (failed == ZTError::eNoError) return ZTError::eNoError;
  logResult(failed, ZTLogLevel::eError, *this, u"_reschedule: failed to schedule one or more tasks");
  return failed;
}

// schedule_ needs no test here: a task is held only once setupTasks() has found a schedule, and
// offer() returns before the add when none is held.
ZTResult DeviceStack::rescheduleAny() {
  ZTResult failed = ZTError::eNoError;
  auto offer = [&](const auto& task, auto wanted) {
    if (!task.isSchedulable() || !wanted()) return;
    ZTResult result = schedule_->add(task.any());
    if (result.isError()) failed = result;
  };
  offer(readTask_, [this] { return canRead(); });
  offer(writeTask_, [this] { return canWrite(); });
  offer(pushTask_, [this] { return wantsPush(); });
  offer(pullTask_, [this] { return wantsPull(); });
  if (failed.isError())
    logResult(failed, ZTLogLevel::eError, *this, u"_reschedule: failed to schedule one or more tasks");
  return failed;
}

void DeviceStack::releaseTasks() {
  bool failed = false;
  auto unmonitor = [&](auto& task, bool write) {
    if (!task) return;
    // The schedule may still have its own reference to a queued task, so letting go of ours is not
    // enough: the cancel has to come first, while the task can still be reached.
    task->cancel();
    task.reset();
    auto gone = std::make_shared<GoneDescriptor>(descriptorId());
    std::shared_ptr<comm::schedule::ITask> stop;
    if (write)
      stop = makeTask<schedule::WriteTask>(gone, IoMode::eUnmonitor);
    else
      stop = makeTask<schedule::ReadTask>(gone, IoMode::eUnmonitor);
    // A failure is only remembered, so that the remaining tasks are still cancelled and let go.
    if (!stop || !schedule_ || schedule_->add(stop).isError()) failed = true;
  };
  unmonitor(readTask_, false);
  unmonitor(writeTask_, true);
  // Push and pull tasks have no descriptor watched for them, so cancelling and dropping them is
  // all there is to do.
  if (pushTask_) pushTask_->cancel();
  if (pullTask_) pullTask_->cancel();
  pushTask_.reset();
  pullTask_.reset();
  if (failed) logLevel(ZTLogLevel::eError, *this, u"_releaseTasks: failed to cancel and release all tasks");
}

TVQ_HOT_PATH ZTResult DeviceStack::read() {
  // At priority 10 up to 10 reads run in one go, at 9 or below one. canRead() is asked before each
  // read, so a batch also ends when the input buffer reaches its limit; if the third read comes
  // back short, the batch ends after three.
  const int32_t batch = priority() > 9 ? kHighPriorityReads : 1;
  ZTResult result = ZTError::eNoError;
  for (int32_t i = 0; i < batch && canRead(); ++i) {
    result = device_->read();
    // A short read emptied the socket: reading on would only be told to wait.
    if (result.isError() || !device_->lastReadFilled()) break;
  }
  const int32_t code = result.getCode();
  // eNoProgress only means the socket had nothing to give; the input stays open and the task is
  // offered again below.
  if (result.isError() && code != DeviceResult::eNoProgress) {
    // The input is shut before the owner hears of it, so canRead() is false from here on and
    // reschedule() does not offer the read task again. An end of stream is reported as an orderly
    // shutdown, anything else as an error with its code.
    device_->shutdownInput();
    if (code == DeviceResult::eEndOfStream) {
      logLevel(ZTLogLevel::eInfo, *this, u"read: input shutdown by peer");
      toOwner(ShutdownEvent());
    } else {
      toOwner(comm::stack::ErrorEvent(code));
    }
  }
  // If the owner closed the stack while handling the event, no tasks are held any more and this
  // adds nothing.
  return reschedule();
}

TVQ_HOT_PATH ZTResult DeviceStack::write() {
  // The count is taken before the loop: with 3 blocks queued at priority 10 up to 3 writes run,
  // and canWrite() ends the batch earlier once nothing is left. With no block queued the batch is
  // still 1, which gives output held inside the device its turn.
  const size_t blocks = output().blockCount();
  const size_t batch = priority() >= 10 && blocks > 0 ? blocks : 1;
  ZTResult result = ZTError::eNoError;
  for (size_t i = 0; i < batch && canWrite(); ++i) {
    result = device_->write();
    if (result.isError()) break;
  }
  const int32_t code = result.getCode();
  if (result.isError() && code != DeviceResult::eNoProgress) {
    device_->shutdownOutput();
    // These blocks can no longer be sent. Left in the buffer they would keep buffersEmpty() false,
    // and a shutdown waiting for empty buffers would not get past them.
    device_->outputBuffer().clear();
    if (code == DeviceResult::eEndOfStream) {
      logLevel(ZTLogLevel::eInfo, *this, u"write: output stream was closed");
      toOwner(ShutdownEvent());
    } else {
      logResult(result, ZTLogLevel::eError, *this, u"write: failed to write to the device");
      toOwner(comm::stack::ErrorEvent(code));
    }
    return reschedule();
  }
  // This write may have sent the last bytes of a stack that is shutting down. The event makes the
  // io stack look at its state again and go on with the shutdown.
  if (isDrained()) toOwner(ShutdownEvent());
  return reschedule();
}

TVQ_HOT_PATH ZTResult DeviceStack::drivePush() {
  if (!wantsPush()) return ZTError::eNoError;
  BlockList blocks = spareBlocks_.take();
  // Every block leaves the input buffer at once, so bytes read from here on start a new batch.
  device_->inputBuffer().takeAll(blocks);
  PacketList packets = sparePackets_.take();
  packets.reserve(blocks.size());
  // A result is kept only for a failure: each success answer is dropped where it is made.
  ZTResult result = ZTError::eNoError;
  for (auto& block : blocks) {
    ZTResult appended = comm::stack::appendPacket(std::move(block), packets);
    if (!appended.isError()) continue;
    result = std::move(appended);
    // The first block that fails ends the step: packets made from the blocks before it are not
    // pushed either, and the owner gets an ErrorEvent. It carries eIOError, while the log line
    // above has the real code.
    break;
  }
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"drivePush: failed to extract packets from device buffer");
    toOwner(comm::stack::ErrorEvent(ZTError::eIOError));
  } else {
    comm::stack::StackLinkPtr link = links_.getUpperLink();
    // Without an upper link the packets are not delivered, although their blocks have already left
    // the input buffer.
    if (!packets.empty() && link) link->push(packets);
    if (isDrained()) toOwner(ShutdownEvent());
  }
  ZTResult rescheduled = reschedule();
  sparePackets_.give(packets);
  spareBlocks_.give(blocks);
  return rescheduled;
}

// The blocks are collected first and appended together, so a packet that cannot be turned into a
// block leaves the output buffer as it was. appendAll() tests the limit once for the whole batch,
// so the packets of one pull are not split by it. Null packets and empty blocks are skipped.
TVQ_HOT_PATH ZTResult DeviceStack::injectPackets(const PacketList& packets) {
  BlockList blocks = spareBlocks_.take();
  ZTResult result = ZTError::eNoError;
  std::shared_ptr<ZTMemBlock> block;
  for (const auto& packet : packets) {
    if (!packet) continue;
    ZTResult made = comm::stack::packetBlock(*packet, block);
    if (made.isError()) {
      result = std::move(made);
      break;
    }
    if (block && block->size() > 0) blocks.push_back(std::move(block));
    block.reset();
  }
  if (!result.isError()) result = device_->outputBuffer().appendAll(blocks);
  spareBlocks_.give(blocks);
  return result;
}

TVQ_HOT_PATH ZTResult DeviceStack::drivePull() {
  if (!wantsPull()) return ZTError::eNoError;
  PacketList packets = sparePackets_.take();
  packets.reserve(comm::stack::kPullReserve);
  if (comm::stack::StackLinkPtr link = links_.getUpperLink()) link->pull(packets);
  ZTResult result = ZTError::eNoError;
  if (device_->isOutputOpen()) {
    // An empty pull clears the request, and the pull task is not offered again until a notify or
    // shutdown event sets it. After a pull that brought packets the request stays, so the next
    // pull follows as soon as the writes have emptied the output buffer.
    if (comm::stack::countPackets(packets) == 0)
      pullRequested_ = false;
    else
      result = injectPackets(packets);
  }
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"drivePull: failed to inject packets into device buffer");
    toOwner(comm::stack::ErrorEvent(ZTError::eIOError));
  } else if (isDrained()) {
    // Nothing came from above and nothing is buffered, so an owner that is shutting down can take
    // its next step.
    toOwner(ShutdownEvent());
  }
  ZTResult rescheduled = reschedule();
  sparePackets_.give(packets);
  return rescheduled;
}

ZTResult DeviceStack::forward(std::shared_ptr<ZTMemBlock> block) {
  ZTResult result = device_->inputBuffer().append(std::move(block));
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"forward: failed to append to the input buffer");
    return result;
  }
  // The block now counts as input, so the push task is offered just as after a read.
  return reschedule();
}

// The device is attached only once the tasks stand. Either failure reaches the owner as one
// ErrorEvent, from which IoStack::attach() learns of it, since a broadcast returns no result.
void DeviceStack::handleAttach() {
  ZTResult result = setupTasks();
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"_handleAttach: failed to set up tasks ");
  } else {
    result = device_->attach();
    if (result.isError()) logResult(result, ZTLogLevel::eError, *this, u"_handleAttach: failed to attach the device ");
  }
  if (result.isError()) toOwner(comm::stack::ErrorEvent(result.getCode()));
}

void DeviceStack::handleRebind(const comm::stack::RebindEvent& event) {
  // The cast is unchecked: the event's payload must point to an IDescriptorKey, or be null, which
  // is answered with eNullPointer.
  const auto* key = static_cast<const IDescriptorKey*>(event.payload());
  ZTResult result = key ? device_->rebind(*key) : ZTResult(ZTError::eNullPointer);
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"_handleRebind: failed to rebind the device");
    toOwner(comm::stack::ErrorEvent(result.getCode()));
  }
}

void DeviceStack::handleInbound(const comm::stack::IStackEvent& event) {
  if (!device_->isOpen()) return;
  switch (event.type()) {
    case EventType::eNotify:
    case EventType::eShutdown:
      // A shutdown asks for a pull just as a notification does, so that what the stacks above
      // still have to send gets out before the buffers count as drained.
      pullRequested_ = true;
      reschedule();
      break;
    case EventType::eClose: {
      const int32_t code = static_cast<const comm::stack::CloseEvent&>(event).code();
      if (code > ZTError::eNoError)
        logResult(code, ZTLogLevel::eInfo, *this, u"close: closing device stack");
      else
        logLevel(ZTLogLevel::eInfo, *this, u"close: closing device stack");
      close();
      break;
    }
    case EventType::eAttach: handleAttach(); break;
    case EventType::eDetach:
      // Unlike a close, this does not end the stack: a later attach event makes the tasks again.
      releaseTasks();
      device_->detach();
      break;
    case EventType::eRebind: handleRebind(static_cast<const comm::stack::RebindEvent&>(event)); break;
    default: logLevel(ZTLogLevel::eWarning, *this, u"handleInbound: spurious event: %d", event.type());
  }
}

void DeviceStack::handleOutbound(const comm::stack::IStackEvent& event) {
  logLevel(ZTLogLevel::eError, *this, u"handleOutbound: received spurious event: %d", event.type());
}

}  // namespace comm::io::stack
