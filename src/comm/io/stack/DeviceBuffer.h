// DeviceBuffer: the bytes a device holds in one direction, as the blocks they arrived in (shared
// blocks; `consumed` counts what is already taken of the first one). It refuses more once it holds
// `limit` bytes; a single append may take it past the limit.
//
// The blocks sit in a vector from a first index on: taking the front block only moves the index,
// and a buffer that runs empty starts again at the vector's start, so that a buffer filled and
// drained on every pass keeps its storage and allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTResult.h"

namespace comm::io::stack {

using BlockList = std::vector<std::shared_ptr<ZTMemBlock>>;

class DeviceBuffer {
 public:
  static constexpr uint32_t kLimit = 33792;
  explicit DeviceBuffer(uint32_t limit = kLimit) : limit_(limit) {}
  uint32_t bytes() const { return bytes_; }
  uint32_t available() const { return bytes_ - consumed_; }
  size_t blockCount() const { return blocks_.size() - first_; }
  bool isEmpty() const { return bytes_ == 0; }
  bool isFull() const { return bytes_ >= limit_; }
  uint32_t limit() const { return limit_; }
  // 2014 when full (tested once, before the first block), else every non-null block; 2000.
  ZTResult appendAll(BlockList& blocks);
  // 2002 without a block, 2014 when full; an empty block is taken as nothing.
  ZTResult append(std::shared_ptr<ZTMemBlock> block);
  // A reader over the unread part of the first block; over nothing (and false) when empty.
  bool peekWindow(ZTMemReader& reader) const;
  // The same window as plain memory; null and 0 when empty.
  const uint8_t* peekBytes(uint32_t& length) const {
    if (first_ == blocks_.size()) {
      length = 0;
      return nullptr;
    }
    const ZTMemBlock& front = *blocks_[first_];
    length = front.size() - consumed_;
    return front.data() + consumed_;
  }
  // 2008 when empty; else every block moves to the end of `out` (an empty `out` trades storage
  // with the buffer).
  ZTResult takeAll(BlockList& out);
  // 2008 when empty; else the first block, whatever was consumed of it.
  ZTResult popFront(std::shared_ptr<ZTMemBlock>& out);
  // n bytes from the front are gone; whole blocks leave, a partly covered one stays first.
  // 2008 when empty (and n is not 0).
  ZTResult consume(uint32_t n);
  void clear();

 private:
  void push(std::shared_ptr<ZTMemBlock> block);
  // The first block leaves; the storage is reused from its start once nothing is left.
  void dropFront();
  // Past the first block, which is already empty.
  void advance();

  BlockList blocks_;
  size_t first_ = 0;  // blocks before it are gone
  uint32_t bytes_ = 0;
  uint32_t consumed_ = 0;
  uint32_t limit_;
};

}  // namespace comm::io::stack
