#include "comm/io/stack/DeviceBuffer.h"

namespace comm::io::stack {

ZTResult DeviceBuffer::appendAll(BlockList& blocks) {
  if (blocks.empty()) return ZTError::eNoError;
  if (isFull()) return ZTError::eEnd;
  for (auto& block : blocks) {
    if (!block || block->size() == 0) continue;
    bytes_ += block->size();
    blocks_.push_back(std::move(block));
  }
  blocks.clear();
  return ZTError::eNoError;
}

ZTResult DeviceBuffer::append(std::shared_ptr<ZTMemBlock> block) {
  if (!block) return ZTError::eNullPointer;
  if (isFull()) return ZTError::eEnd;
  // A zero-length block would sit first and stall a writer on "nothing to send".
  if (block->size() == 0) return ZTError::eNoError;
  bytes_ += block->size();
  blocks_.push_back(std::move(block));
  return ZTError::eNoError;
}

bool DeviceBuffer::peekWindow(ZTMemReader& reader) const {
  if (blocks_.empty()) {
    reader = ZTMemReader();
    return false;
  }
  reader.reset(blocks_.front().get(), consumed_);
  return true;
}

ZTResult DeviceBuffer::takeAll(BlockList& out) {
  if (blocks_.empty()) return ZTError::eNotFound;
  for (auto& block : blocks_) out.push_back(std::move(block));
  clear();
  return ZTError::eNoError;
}

ZTResult DeviceBuffer::popFront(std::shared_ptr<ZTMemBlock>& out) {
  if (blocks_.empty()) return ZTError::eNotFound;
  out = std::move(blocks_.front());
  blocks_.pop_front();
  bytes_ -= out->size();
  consumed_ = 0;
  return ZTError::eNoError;
}

ZTResult DeviceBuffer::consume(uint32_t n) {
  if (n == 0) return ZTError::eNoError;
  if (blocks_.empty()) return ZTError::eNotFound;
  while (n > 0 && !blocks_.empty()) {
    const uint32_t left = blocks_.front()->size() - consumed_;
    if (n < left) {
      consumed_ += n;
      break;
    }
    n -= left;
    bytes_ -= blocks_.front()->size();
    blocks_.pop_front();
    consumed_ = 0;
  }
  return ZTError::eNoError;
}

void DeviceBuffer::clear() {
  blocks_.clear();
  bytes_ = 0;
  consumed_ = 0;
}

}  // namespace comm::io::stack
