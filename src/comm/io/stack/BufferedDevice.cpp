#include "comm/io/stack/BufferedDevice.h"

#include <new>
#include <utility>

#include "comm/logging/CommLog.h"
#include "runtime/core/HotPath.h"
#include "comm/stack/StackPacket.h"

namespace comm::io::stack {

using logging::logResult;

namespace {

const IdKey& noIdKey() {
  static const IdKey none;
  return none;
}

const std::vector<const IDescriptorKey*>& noKeys() {
  static const std::vector<const IDescriptorKey*> none;
  return none;
}

}  // namespace

BufferedDevice::BufferedDevice(std::unique_ptr<JSocketAdapter> adaptor, std::shared_ptr<IConnectionStats> stats,
                               uint32_t readBlock, uint32_t limit)
    : adaptor_(std::move(adaptor)), stats_(std::move(stats)), input_(limit), output_(limit), readSize_(readBlock) {}

BufferedDevice::~BufferedDevice() {
  if (isOpen()) close();
}

const IdKey& BufferedDevice::idKey() const { return adaptor_ ? adaptor_->idKey() : noIdKey(); }

const std::vector<const IDescriptorKey*>& BufferedDevice::keys() const {
  return adaptor_ ? adaptor_->keys() : noKeys();
}

ZTResult BufferedDevice::attach() {
  if (!complete()) return ZTError::eNullPointer;
  if (!isOpen()) return ZTError::ePreconditionFailed;
  if (stats_->isOpen()) return ZTError::eNoError;
  ZTResult result = stats_->open();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

void BufferedDevice::detach() {
  if (complete() && isOpen() && stats_->isOpen()) stats_->close();
}

ZTResult BufferedDevice::rebind(const IDescriptorKey& key) {
  if (!complete()) return ZTError::eNullPointer;
  if (!isOpen()) return ZTError::ePreconditionFailed;
  ZTResult result = adaptor_->rebind(key);
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

void BufferedDevice::close() {
  if (!isOpen()) return;
  if (stats_) stats_->close();
  adaptor_->close();
  lent_.clear();
}

TVQ_HOT_PATH ZTResult BufferedDevice::read() {
  if (!complete()) return ZTError::eNullPointer;
  if (!isOpen() || input_.isFull()) return ZTError::ePreconditionFailed;
  if (!readBlock_ && !lent_.takeBack(readBlock_, readSize_)) {
    // Only bytes the socket wrote ever leave the block: it need not be zeroed.
    auto block = std::make_shared<ZTMemBlock>();
    if (block->resizeForOverwrite(readSize_) != ZTError::eNoError) return ZTError::eNoMemory;
    readBlock_ = std::move(block);
  }
  uint32_t got = 0;
  ZTResult result = adaptor_->read(readBlock_->data(), readSize_, got);
  if (result.isError()) return result;
  if (got == 0) return DeviceResult::eNoProgress;
  lastReadFilled_ = got == readSize_;
  // A full read hands its block over whole and keeps sight of it: once the layers above are done
  // with it, a later read takes it back instead of making a fresh one.
  std::shared_ptr<ZTMemBlock> block;
  if (got == readBlock_->size()) {
    lent_.lend(readBlock_);
    block = std::move(readBlock_);
  } else {
    block = std::make_shared<ZTMemBlock>(readBlock_->data(), got);
    if (block->size() != got) return ZTError::eNoMemory;
  }
  result = input_.append(std::move(block));
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logging::tags::bufferedDevice(),
              u"read: failed to append to the input buffer");
    return result;
  }
  stats_->onRead(got);
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult BufferedDevice::write() {
  if (!complete()) return ZTError::eNullPointer;
  if (!isOpen()) return ZTError::ePreconditionFailed;
  if (output_.isEmpty()) return adaptor_->holdsOutput() ? adaptor_->flush() : ZTResult(ZTError::ePreconditionFailed);
  uint32_t length = 0;
  const uint8_t* window = output_.peekBytes(length);
  uint32_t sent = 0;
  ZTResult result = adaptor_->write(window, length, sent);
  // A non-blocking write may have sent part of the window before it stopped.
  if (sent > 0) {
    output_.consume(sent);
    stats_->onWrite(sent);
  }
  // Moved, not copied, and only for a failure: the success answer is made in place.
  return result.isError() ? std::move(result) : ZTResult(ZTError::eNoError);
}

void BufferedDevice::shutdownInput() {
  if (isInputOpen()) adaptor_->shutdownInput();
}

void BufferedDevice::shutdownOutput() {
  if (isOutputOpen()) adaptor_->shutdownOutput();
}

}  // namespace comm::io::stack
