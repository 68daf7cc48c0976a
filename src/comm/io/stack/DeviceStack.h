// DeviceStack: the bottom stack of a connection. Read moves socket bytes into the input buffer,
// push hands them up as packets, pull takes packets from above into the output buffer, write
// sends it. Each step is an io task that the io schedule runs when the socket or the buffers
// call for it; the stack adds its tasks to the schedule itself.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "comm/io/JSocketAdapter.h"
#include "comm/io/schedule/IoTasks.h"
#include "comm/schedule/ISchedule.h"
#include "comm/stack/IStack.h"
#include "comm/stack/StackLink.h"

namespace comm::io::stack {

class DeviceBuffer {
 public:
  static constexpr uint32_t kLimit = 33792;
  explicit DeviceBuffer(uint32_t limit = kLimit) : limit_(limit) {}
  uint32_t bytes() const { return bytes_; }
  uint32_t available() const { return bytes_ - consumed_; }
  size_t blockCount() const { return blocks_.size(); }
  bool isEmpty() const { return bytes_ == 0; }
  bool isFull() const { return bytes_ >= limit_; }
  void append(std::shared_ptr<ZTMemBlock> block);
  // A reader over the unread part of the first block; false when empty.
  bool peekWindow(ZTMemReader& reader) const;
  void takeAll(std::deque<std::shared_ptr<ZTMemBlock>>& out);
  // n bytes of the first block are gone; the block leaves when it is used up.
  void consume(uint32_t n);
  void clear();

 private:
  std::deque<std::shared_ptr<ZTMemBlock>> blocks_;
  uint32_t bytes_ = 0;
  uint32_t consumed_ = 0;
  uint32_t limit_;
};

class DeviceStack : public comm::stack::IStack,
                    public comm::stack::ILinkTarget,
                    public schedule::IDescriptorTarget,
                    public schedule::IPushTarget,
                    public schedule::IPullTarget,
                    public std::enable_shared_from_this<DeviceStack> {
 public:
  static constexpr uint32_t kReadBlock = 8192;
  // The schedule receives the stack's tasks (the agent's io schedule).
  DeviceStack(std::unique_ptr<JSocketAdapter> adapter, comm::schedule::ISchedule* schedule,
              uint32_t readBlock = kReadBlock, uint32_t limit = DeviceBuffer::kLimit);
  ~DeviceStack() override;
  // Makes the tasks and starts watching the descriptor.
  ZTResult attach();
  // Cancels the drive tasks and stops watching.
  void release();
  JSocketAdapter* device() const { return adapter_.get(); }
  bool buffersEmpty() const { return input_.isEmpty() && output_.isEmpty(); }
  const DeviceBuffer& input() const { return input_; }
  const DeviceBuffer& output() const { return output_; }

  // IDescriptorTarget, IPushTarget, IPullTarget.
  ZTResult read() override;
  ZTResult write() override;
  bool canRead() const override;
  bool canWrite() const override;
  int64_t descriptorId() const override { return adapter_ ? adapter_->idKey().id : 0; }
  ZTResult drivePush() override;
  bool wantsPush() const override { return !input_.isEmpty(); }
  ZTResult drivePull() override;
  bool wantsPull() const override;
  int32_t priority() const override { return priority_; }
  int64_t sessionId() const override { return context_.sessionId; }

  // IStack: data from above comes only through pull; ILinkTarget: a device stack has no lower
  // stack, so neither call delivers anything.
  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& context) override { context_ = context; }
  comm::stack::StackLinkPtr getUpperLink(int64_t id) override { return links_.getUpperLink(id); }
  comm::stack::StackLinkPtr getUpperLink() override { return links_.getUpperLink(); }
  void setUpperLink(int64_t id, comm::stack::StackLinkPtr link) override { links_.setUpperLink(id, std::move(link)); }
  void setUpperLink(comm::stack::StackLinkPtr link) override { links_.setUpperLink(std::move(link)); }
  comm::stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(comm::stack::StackLinkPtr) override {}
  // NotifyEvent: the stack above has data; it is pulled at the next pass. ShutdownEvent: the
  // output side closes once empty. CloseEvent: tasks released, device closed.
  void handleInbound(const comm::stack::IStackEvent& event) override;
  void handleOutbound(const comm::stack::IStackEvent&) override {}
  void push(comm::stack::PacketList&) override {}
  void pull(comm::stack::PacketList&) override {}

 private:
  void schedule(const std::shared_ptr<comm::schedule::ITask>& task);
  void fail(int32_t code);

  std::unique_ptr<JSocketAdapter> adapter_;
  comm::schedule::ISchedule* schedule_;  // not owned
  uint32_t readBlock_;
  std::shared_ptr<ZTMemBlock> scratch_;
  DeviceBuffer input_;
  DeviceBuffer output_;
  comm::stack::StackContext context_;
  comm::stack::SimpleLinkMgr links_;
  int32_t priority_ = schedule::kDefaultPriority;
  bool pullWanted_ = false;
  bool attached_ = false;
  bool inputEnded_ = false;
  std::shared_ptr<schedule::ReadTask> readTask_;
  std::shared_ptr<schedule::WriteTask> writeTask_;
  std::shared_ptr<schedule::PushTask> pushTask_;
  std::shared_ptr<schedule::PullTask> pullTask_;
};

}  // namespace comm::io::stack
