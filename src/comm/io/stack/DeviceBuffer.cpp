/*
 * Keeps a first-in, first-out run of shared memory blocks for a device. Live blocks start at
 * first_, and consumed_ is the offset already used in that front block. bytes_ counts whole
 * blocks, so it falls only when a block leaves, not as its bytes are consumed.
 */
#include "comm/io/stack/DeviceBuffer.h"
#include "runtime/core/HotPath.h"

namespace comm::io::stack {

TVQ_HOT_PATH void DeviceBuffer::push(std::shared_ptr<ZTMemBlock> block) {
  // Gone blocks make room before the vector would grow.
  if (first_ > 0 && blocks_.size() == blocks_.capacity()) {
    // With capacity 8, 8 slots used and first_ at 5, the 3 live blocks move down and the push
    // needs no reallocation.
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
  bytes_ += block->size();
  blocks_.push_back(std::move(block));
}

TVQ_HOT_PATH void DeviceBuffer::dropFront() {
  bytes_ -= blocks_[first_]->size();
  // The slot may stay in the vector for a while, so the reference is released now.
  blocks_[first_].reset();
  advance();
}

TVQ_HOT_PATH void DeviceBuffer::advance() {
  consumed_ = 0;
  if (++first_ == blocks_.size()) {
    blocks_.clear();
    first_ = 0;
  }
}

TVQ_HOT_PATH ZTResult DeviceBuffer::appendAll(BlockList& blocks) {
  if (blocks.empty()) return ZTError::eNoError;
  // Asked once for the whole list, which is taken or refused as a unit; a refused list is left
  // untouched.
  if (isFull()) return ZTError::eEnd;
  for (auto& block : blocks) {
    if (!block || block->size() == 0) continue;
    push(std::move(block));
  }
  blocks.clear();
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult DeviceBuffer::append(std::shared_ptr<ZTMemBlock> block) {
  if (!block) return ZTError::eNullPointer;
  if (isFull()) return ZTError::eEnd;
  // A zero-length block would sit first and stall a writer on "nothing to send".
  if (block->size() == 0) return ZTError::eNoError;
  push(std::move(block));
  return ZTError::eNoError;
}

bool DeviceBuffer::peekWindow(ZTMemReader& reader) const {
  if (first_ == blocks_.size()) {
    reader = ZTMemReader();
    return false;
  }
  reader.reset(blocks_[first_].get(), consumed_);
  return true;
}

TVQ_HOT_PATH ZTResult DeviceBuffer::takeAll(BlockList& out) {
  if (first_ == blocks_.size()) return ZTError::eNotFound;
  // Slots before first_ are empty, so the vector is handed over whole only when there are none.
  if (out.empty() && first_ == 0) {
    out.swap(blocks_);
  } else {
    for (size_t i = first_; i < blocks_.size(); ++i) out.push_back(std::move(blocks_[i]));
  }
  clear();
  return ZTError::eNoError;
}

ZTResult DeviceBuffer::popFront(std::shared_ptr<ZTMemBlock>& out) {
  if (first_ == blocks_.size()) return ZTError::eNotFound;
  out = std::move(blocks_[first_]);
  bytes_ -= out->size();
  advance();
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult DeviceBuffer::consume(uint32_t n) {
  if (n == 0) return ZTError::eNoError;
  if (first_ == blocks_.size()) return ZTError::eNotFound;
  // With blocks of 100 and 50 bytes and consumed_ at 30, consuming 90 uses the 70 left in the
  // first, drops it and sets consumed_ to 20. Any n beyond the last block is ignored.
  while (n > 0 && first_ < blocks_.size()) {
    const uint32_t left = blocks_[first_]->size() - consumed_;
    if (n < left) {
      consumed_ += n;
      break;
    }
    n -= left;
    dropFront();
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH void DeviceBuffer::clear() {
  blocks_.clear();
  first_ = 0;
  bytes_ = 0;
  consumed_ = 0;
}

}  // namespace comm::io::stack
