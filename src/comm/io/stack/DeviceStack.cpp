#include "comm/io/stack/DeviceStack.h"

#include <cstring>
#include <new>

#include "comm/logging/CommLog.h"

namespace comm::io::stack {

namespace EventType = comm::stack::EventType;
using comm::stack::PacketList;
using logging::logResult;
namespace IoMode = schedule::IoMode;

void DeviceBuffer::append(std::shared_ptr<ZTMemBlock> block) {
  if (!block || block->size() == 0) return;
  bytes_ += block->size();
  blocks_.push_back(std::move(block));
}

bool DeviceBuffer::peekWindow(ZTMemReader& reader) const {
  if (blocks_.empty()) return false;
  reader.reset(blocks_.front().get(), consumed_);
  return true;
}

void DeviceBuffer::takeAll(std::deque<std::shared_ptr<ZTMemBlock>>& out) {
  for (auto& block : blocks_) out.push_back(std::move(block));
  blocks_.clear();
  bytes_ = 0;
  consumed_ = 0;
}

void DeviceBuffer::consume(uint32_t n) {
  while (n > 0 && !blocks_.empty()) {
    const uint32_t left = blocks_.front()->size() - consumed_;
    if (n < left) {
      consumed_ += n;
      return;
    }
    n -= left;
    bytes_ -= blocks_.front()->size();
    blocks_.pop_front();
    consumed_ = 0;
  }
}

void DeviceBuffer::clear() {
  blocks_.clear();
  bytes_ = 0;
  consumed_ = 0;
}

DeviceStack::DeviceStack(std::unique_ptr<JSocketAdapter> adapter, comm::schedule::ISchedule* schedule,
                         uint32_t readBlock, uint32_t limit)
    : adapter_(std::move(adapter)), schedule_(schedule), readBlock_(readBlock), input_(limit), output_(limit) {}

DeviceStack::~DeviceStack() { release(); }

ZTResult DeviceStack::attach() {
  if (!adapter_ || !schedule_) return ZTError::eNullPointer;
  if (attached_) return ZTError::eNoError;
  auto self = shared_from_this();
  readTask_ = std::make_shared<schedule::ReadTask>(self);
  writeTask_ = std::make_shared<schedule::WriteTask>(self);
  pushTask_ = std::make_shared<schedule::PushTask>(self);
  pullTask_ = std::make_shared<schedule::PullTask>(self);
  ZTResult result = schedule_->add(std::make_shared<schedule::ReadTask>(self, IoMode::eMonitor));
  if (!result.isError()) result = schedule_->add(std::make_shared<schedule::WriteTask>(self, IoMode::eMonitor));
  if (result.isError()) return result;
  attached_ = true;
  schedule(readTask_);
  return ZTError::eNoError;
}

void DeviceStack::release() {
  if (!attached_) return;
  attached_ = false;
  // The unmonitor tasks hold no target: the descriptor id is all the schedule needs.
  readTask_->cancel();
  writeTask_->cancel();
  pushTask_->cancel();
  pullTask_->cancel();
  struct Gone : schedule::IDescriptorTarget {
    explicit Gone(int64_t id) : id(id) {}
    ZTResult read() override { return ZTError::eNoError; }
    ZTResult write() override { return ZTError::eNoError; }
    bool canRead() const override { return false; }
    bool canWrite() const override { return false; }
    int64_t descriptorId() const override { return id; }
    int64_t id;
  };
  auto gone = std::make_shared<Gone>(descriptorId());
  ZTResult result = schedule_->add(std::make_shared<schedule::ReadTask>(gone, IoMode::eUnmonitor));
  if (!result.isError()) result = schedule_->add(std::make_shared<schedule::WriteTask>(gone, IoMode::eUnmonitor));
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logging::tags::bufferedDevice(),
              u"_releaseTasks: failed to cancel and release all tasks");
  readTask_.reset();
  writeTask_.reset();
  pushTask_.reset();
  pullTask_.reset();
}

void DeviceStack::schedule(const std::shared_ptr<comm::schedule::ITask>& task) {
  if (attached_ && task && task->isSchedulable()) schedule_->add(task);
}

void DeviceStack::fail(int32_t code) { comm::stack::sendToOwner(context_, comm::stack::ErrorEvent(code)); }

bool DeviceStack::canRead() const {
  return adapter_ && adapter_->isInputOpen() && !input_.isFull();
}

bool DeviceStack::canWrite() const {
  return adapter_ && adapter_->isOutputOpen() && !output_.isEmpty();
}

bool DeviceStack::wantsPull() const {
  return pullWanted_ && adapter_ && adapter_->isOutputOpen() && !output_.isFull();
}

ZTResult DeviceStack::read() {
  ZTResult result = ZTError::eNoError;
  const bool wasEmpty = input_.isEmpty();
  // Reads until the buffer is full or the socket has nothing more now.
  // The socket fills one kept scratch block; each read leaves as a block of exactly its size, so
  // no block is zeroed or shrunk on the way.
  if (!scratch_) {
    scratch_ = std::make_shared<ZTMemBlock>();
    if (scratch_->resize(readBlock_) != ZTError::eNoError) return ZTError::eNoMemory;
  }
  while (canRead()) {
    ZTMemWriter writer(scratch_, 0, readBlock_);
    result = adapter_->read(writer);
    if (result.isError()) break;
    if (writer.position() == 0) break;
    auto block = std::make_shared<ZTMemBlock>(scratch_->data(), writer.position());
    if (block->size() != writer.position()) return ZTError::eNoMemory;
    input_.append(std::move(block));
  }
  if (!input_.isEmpty() && (wasEmpty || !pushTask_->isSchedulable())) schedule(pushTask_);
  if (result.getCode() == DeviceResult::eEndOfStream) {
    inputEnded_ = true;
    comm::stack::sendToOwner(context_, ShutdownEvent());
  } else if (result.isError() && result.getCode() != DeviceResult::eNoProgress) {
    fail(result.getCode());
  }
  return result.getCode() == DeviceResult::eNoProgress ? ZTResult(ZTError::eNoError) : result;
}

ZTResult DeviceStack::write() {
  ZTResult result = ZTError::eNoError;
  const bool wasFull = output_.isFull();
  while (canWrite()) {
    ZTMemReader reader;
    output_.peekWindow(reader);
    const uint32_t before = reader.remaining();
    result = adapter_->write(reader);
    output_.consume(before - reader.remaining());
    if (result.isError()) break;
  }
  if (wasFull && !output_.isFull() && pullWanted_) schedule(pullTask_);
  if (result.isError() && result.getCode() != DeviceResult::eNoProgress) fail(result.getCode());
  return result.getCode() == DeviceResult::eNoProgress ? ZTResult(ZTError::eNoError) : result;
}

ZTResult DeviceStack::drivePush() {
  std::deque<std::shared_ptr<ZTMemBlock>> blocks;
  const bool wasFull = input_.isFull();
  input_.takeAll(blocks);
  PacketList packets;
  packets.reserve(blocks.size());
  for (auto& block : blocks) {
    ZTResult result = comm::stack::appendPacket(std::move(block), packets);
    if (result.isError()) return result;
  }
  ZTResult result = links_.push(packets);
  // A full buffer had stopped reading.
  if (wasFull) schedule(readTask_);
  return result;
}

ZTResult DeviceStack::drivePull() {
  while (wantsPull()) {
    PacketList packets;
    links_.pull(packets);
    if (comm::stack::countPackets(packets) == 0) {
      pullWanted_ = false;
      break;
    }
    for (const auto& packet : packets) {
      if (!packet) continue;
      if (!packet->hasContent()) {
        output_.append(packet->payload());
        continue;
      }
      // Headers still as objects: the bytes go out serialised, payload last.
      auto block = std::make_shared<ZTMemBlock>();
      ZTMemWriter writer(block);
      ZTResult result = packet->serialize(writer);
      if (!result.isError() && packet->payloadSize() > 0)
        result = writer.writeBytes(packet->payload()->data(), packet->payloadSize());
      if (result.isError()) return result;
      output_.append(std::move(block));
    }
  }
  if (!output_.isEmpty()) schedule(writeTask_);
  return ZTError::eNoError;
}

void DeviceStack::handleInbound(const comm::stack::IStackEvent& event) {
  switch (event.type()) {
    case EventType::eNotify:
      pullWanted_ = true;
      schedule(pullTask_);
      break;
    case EventType::eShutdown:
      // Drained: nothing more goes out.
      if (adapter_ && output_.isEmpty()) adapter_->shutdownOutput();
      break;
    case EventType::eClose:
      release();
      if (adapter_) adapter_->close();
      break;
    default:
      break;
  }
}

}  // namespace comm::io::stack
