// DeviceBuffer: the bytes a device holds in one direction, as the blocks they arrived in (shared
// blocks; `consumed` counts what is already taken of the first one). It refuses more once it holds
// `limit` bytes; a single append may take it past the limit.
//
// Output may hold blocks whose bytes lie in pieces (GatherBlock, appended through appendAll): the
// device sends those from their pieces (frontPieces); every other way of reading a block has its
// bytes copied into one place first.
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
// Defined apart: only the code that makes or sends one needs to see that it overrides the block's
// size, and every other call of size() stays resolved without the virtual call.
class GatherBlock;

// Marks, for as long as it lives, the pull a device stack makes into its output buffer: only then
// may the layer it pulls directly answer with a GatherBlock. Anyone else who pulls (a handler, a
// test) reads the bytes themselves and gets them in one block.
class OutputPull {
 public:
  OutputPull() { ++tDepth; }
  ~OutputPull() { --tDepth; }
  OutputPull(const OutputPull&) = delete;
  OutputPull& operator=(const OutputPull&) = delete;
  static bool running() { return tDepth > 0; }

 private:
  static thread_local constinit uint32_t tDepth;
};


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
  // The same window as plain memory; null and 0 when empty (or when a block in pieces cannot be
  // copied into one).
  const uint8_t* peekBytes(uint32_t& length) const {
    if (first_ == blocks_.size() || (gathers_ > 0 && !flattenFront())) {
      length = 0;
      return nullptr;
    }
    const ZTMemBlock& front = *blocks_[first_];
    length = front.size() - consumed_;
    return front.data() + consumed_;
  }
  // The first block when its bytes still lie in pieces, else null; its unread part starts at
  // consumedOfFront().
  const GatherBlock* frontPieces() const { return gathers_ == 0 ? nullptr : piecedFront(); }
  uint32_t consumedOfFront() const { return consumed_; }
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
  // The first block's bytes, or every block's, in one place; false without memory for them.
  bool flattenFront() const;
  const GatherBlock* piecedFront() const;
  bool flattenAll() const;


  BlockList blocks_;
  size_t first_ = 0;  // blocks before it are gone
  uint32_t bytes_ = 0;
  uint32_t consumed_ = 0;
  uint32_t limit_;
  // GatherBlocks among the blocks: none, and no block is looked at for pieces.
  uint32_t gathers_ = 0;
};

}  // namespace comm::io::stack
