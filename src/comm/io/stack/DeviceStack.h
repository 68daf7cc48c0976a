// DeviceStack: the bottom stack of a connection. Read moves socket bytes into the input buffer,
// push hands them up as packets, pull takes packets from above into the output buffer, write
// sends it. Each step is an io task that the io schedule runs when the socket or the buffers call
// for it; after every step the stack schedules again whatever the buffers now call for, in the
// order read, write, push, pull.
//
// The owner is the io stack: its priority sets the batching (at priority 10 a read task reads up
// to 10 chunks and a write task writes every queued block; below it, one of each), and its state
// says when the stack counts as drained. The tasks hold the stack strongly, so a stack with tasks
// lives until they are released (close, DetachEvent or CloseEvent).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/io/schedule/IoTasks.h"
#include "comm/io/stack/BufferedDevice.h"
#include "comm/logging/LogTag.h"
#include "comm/schedule/ISchedule.h"
#include "comm/stack/IStack.h"
#include "comm/stack/SpareList.h"
#include "comm/stack/StackLink.h"

namespace comm::io::schedule {
class IoSchedule;
}  // namespace comm::io::schedule

namespace comm::io::stack {

class IoStack;

// One of the stack's tasks, held as the schedule takes it (so that adding it makes no counted
// copy) and by its own type (so that the stack's calls on it are direct).
template <class Task>
class HeldTask {
 public:
  void reset(std::shared_ptr<Task> task) { any_ = std::move(task); }
  void reset() { any_.reset(); }
  explicit operator bool() const { return any_ != nullptr; }
  // Only a Task is ever held, and the task interfaces derive singly: the cast is exact.
  Task* operator->() const { return static_cast<Task*>(any_.get()); }
  Task& operator*() const { return *static_cast<Task*>(any_.get()); }
  // Held and neither queued nor running.
  bool isSchedulable() const { return any_ && (**this).isSchedulable(); }
  const std::shared_ptr<comm::schedule::ITask>& any() const { return any_; }

 private:
  std::shared_ptr<comm::schedule::ITask> any_;
};

class DeviceStack final : public comm::stack::IStack,
                    public comm::stack::ILinkTarget,
                    public schedule::IDescriptorTarget,
                    public schedule::IPushTarget,
                    public schedule::IPullTarget,
                    public logging::ILogPrefix,
                    public std::enable_shared_from_this<DeviceStack> {
 public:
  static constexpr uint32_t kReadBlock = BufferedDevice::kReadBlock;
  // Reads per read task run for an owner above priority 9.
  static constexpr int32_t kHighPriorityReads = 10;
  // The schedule receives the stack's tasks (the agent's io schedule).
  DeviceStack(std::unique_ptr<BufferedDevice> device, comm::schedule::ISchedule* schedule);
  ~DeviceStack() override;
  BufferedDevice* device() const { return device_.get(); }
  // The first of the device's keys of that type, or null.
  const IDescriptorKey* findKey(int32_t type) const;
  const IdKey& idKey() const { return device_->idKey(); }
  const std::vector<const IDescriptorKey*>& keys() const { return device_->keys(); }
  bool isOpen() const { return device_ && device_->isOpen(); }
  // Bytes the socket's links hold back count as output still buffered.
  bool buffersEmpty() const { return input().isEmpty() && output().isEmpty() && !device_->holdsOutput(); }
  // The owner shuts down (state 2) and nothing is buffered, or it is past that.
  bool isDrained() const;
  // 2002 without a device (or one without adaptor or recorder), 2021 when it is not open; else
  // 2000, also when the tasks could not be made (the stack then closes itself).
  ZTResult init();
  void close();
  // Appends a block to the input buffer as if it had been read: 2014 when full.
  ZTResult forward(std::shared_ptr<ZTMemBlock> block);
  const DeviceBuffer& input() const { return device_->inputBuffer(); }
  const DeviceBuffer& output() const { return device_->outputBuffer(); }
  bool pullRequested() const { return pullRequested_; }

  // IDescriptorTarget, IPushTarget, IPullTarget.
  ZTResult read() override;
  ZTResult write() override;
  bool canRead() const override;
  bool canWrite() const override;
  int64_t descriptorId() const override { return device_ ? device_->idKey().id : 0; }
  ZTResult drivePush() override;
  bool wantsPush() const override { return isOpen() && !input().isEmpty(); }
  ZTResult drivePull() override;
  bool wantsPull() const override { return isOpen() && pullRequested_ && output().isEmpty(); }
  // The owner's priority; 5 without an owner.
  int32_t priority() const override;
  int64_t sessionId() const override { return context_.sessionId; }

  // IStack: data from above comes only through pull; ILinkTarget: a device stack has no lower
  // stack, so neither call delivers anything.
  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& context) override;
  comm::stack::StackLinkPtr getUpperLink(int64_t id) override { return links_.getUpperLink(id); }
  comm::stack::StackLinkPtr getUpperLink() override { return links_.getUpperLink(); }
  void setUpperLink(int64_t id, comm::stack::StackLinkPtr link) override { links_.setUpperLink(id, std::move(link)); }
  void setUpperLink(comm::stack::StackLinkPtr link) override { links_.setUpperLink(std::move(link)); }
  comm::stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(comm::stack::StackLinkPtr) override {}
  // Ignored while the device is not open. NotifyEvent and ShutdownEvent: pull again. CloseEvent:
  // close. AttachEvent: tasks made, recorder opened. DetachEvent: tasks released, recorder
  // closed. RebindEvent: the device takes the event's socket key. A failure goes to the owner as
  // an ErrorEvent.
  void handleInbound(const comm::stack::IStackEvent& event) override;
  void handleOutbound(const comm::stack::IStackEvent& event) override;
  void push(comm::stack::PacketList&) override {}
  void pull(comm::stack::PacketList&) override {}
  const char16_t* prefix() const override { return prefix_.c_str(); }

 private:
  // The owner's io stack state; 1 (running) without an owner.
  int32_t ownerState() const;
  ZTResult setupTasks();
  ZTResult reschedule();
  // Through any schedule's add, asking each task what it is.
  ZTResult rescheduleAny();
  void releaseTasks();
  void handleAttach();
  void handleRebind(const comm::stack::RebindEvent& event);
  void toOwner(const comm::stack::IStackEvent& event) { comm::stack::sendToOwner(context_, event); }
  // Each packet's bytes as one block: the payload, or headers and window serialised before it.
  ZTResult injectPackets(const comm::stack::PacketList& packets);
  void updatePrefix();

  std::unique_ptr<BufferedDevice> device_;
  comm::schedule::ISchedule* schedule_;  // not owned
  // The same schedule when it is an io schedule: the stack's own tasks go to their stage directly.
  schedule::IoSchedule* ioSchedule_;
  comm::stack::StackContext context_;
  // The owner as an io stack (null for any other owner), looked up once per context.
  const IoStack* ioOwner_ = nullptr;
  comm::stack::SimpleLinkMgr links_;
  bool pullRequested_ = false;
  HeldTask<schedule::ReadTask> readTask_;
  HeldTask<schedule::WriteTask> writeTask_;
  HeldTask<schedule::PushTask> pushTask_;
  HeldTask<schedule::PullTask> pullTask_;
  // The lists of a push or a pull, kept for the next one.
  comm::stack::SpareList<BlockList> spareBlocks_;
  comm::stack::SpareList<comm::stack::PacketList> sparePackets_;
  ZTString prefix_;
};

}  // namespace comm::io::stack
