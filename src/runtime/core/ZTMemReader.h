// ZTMemReader: the reading cursor of the byte-stream form (see ZTMemWriter.h), over a window of a
// shared ZTMemBlock that it never changes.
//
// The window starts at `base` and ends at `limit` (absolute; 0 = the block's end), but never past
// the block's end: a limit beyond it reads as the block's end. Every count taken from the data is
// checked as an unsigned number against the bytes that remain, so a hostile count answers eEnd
// instead of reaching outside the window. Failures are bare codes: eEnd for bytes that are not
// there, eNullPointer without a block, eBadFormat for an item that cannot be what it claims.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTString;

class ZTMemReader {
 public:
  // For blocks the reader does not own: they must outlive it.
  struct null_deleter {
    void operator()(const ZTMemBlock*) const noexcept {}
  };

  ZTMemReader();
  explicit ZTMemReader(const ZTMemBlock* block, uint32_t base = 0, uint32_t limit = 0);
  explicit ZTMemReader(const std::shared_ptr<const ZTMemBlock>& block, uint32_t base = 0, uint32_t limit = 0);

  // Re-targets the reader, position 0. A limit below the base is raised to the base.
  void reset(const std::shared_ptr<const ZTMemBlock>& block, uint32_t base = 0, uint32_t limit = 0);
  void reset(const ZTMemBlock* block, uint32_t base = 0, uint32_t limit = 0);

  // Inline: every header and payload read asks for these.
  uint32_t size() const {
    if (!block_) return 0;
    // The block is never grown for a reader, so a limit past its end would reach outside it.
    uint32_t end = block_->size();
    if (limit_ && limit_ < end) end = limit_;
    return end > base_ ? end - base_ : 0;
  }
  uint32_t remaining() const {
    const uint32_t window = size();
    return window > position_ ? window - position_ : 0;
  }
  uint32_t position() const { return position_; }
  uint32_t base() const { return base_; }
  uint32_t limit() const { return limit_; }
  const std::shared_ptr<const ZTMemBlock>& block() const { return block_; }
  // The address of the position, or null when there is nothing to read there.
  const uint8_t* getReadPointer() const { return remaining() == 0 ? nullptr : block_->data() + base_ + position_; }
  // The same with the number of unread bytes, from one look at the block (0 with null).
  const uint8_t* unread(uint32_t& count) const {
    count = remaining();
    return count == 0 ? nullptr : block_->data() + base_ + position_;
  }
  // Moves past bytes the caller has seen among those unread() gave: false, without moving, for
  // more than `seen` of them.
  bool advance(uint32_t count, uint32_t seen) {
    if (count > seen) return false;
    position_ += count;
    return true;
  }

  // eEnd when fewer than `count` bytes remain.
  ZTResult checkAvailable(uint32_t count) const;

  // Big-endian; without `advance` the position stays (peeking).
  ZTResult readUInt8(uint8_t& value, bool advance = true);
  ZTResult readUInt16(uint16_t& value, bool advance = true);
  ZTResult readUInt32(uint32_t& value, bool advance = true);
  ZTResult readUInt64(uint64_t& value, bool advance = true);
  ZTResult readInt8(int8_t& value, bool advance = true);
  ZTResult readInt16(int16_t& value, bool advance = true);
  ZTResult readInt32(int32_t& value, bool advance = true);
  ZTResult readInt64(int64_t& value, bool advance = true);
  ZTResult readBytes(void* buffer, uint32_t count);
  // The counted bytes up to their first zero byte (a last byte that is not zero is no error); a
  // count of 0 is the empty string and consumes the 4 count bytes. A failure keeps the position.
  ZTResult readString(ZTString& text);
  // A result of the code read with the message read (cut at 65,533 units), level 0. The code has
  // been consumed when the message fails.
  ZTResult readResult(ZTResult& result);
  // The length has been consumed when the bytes are missing. eBadParameter for the reader's own
  // block, which the copy would reallocate under the reader.
  ZTResult readMemBlock(ZTMemBlock& block);
  // eEnd, without moving, for a position past the window's end.
  ZTResult seek(uint32_t position);
  // eEnd at the window's end when fewer bytes remain.
  ZTResult skip(uint32_t count);

 private:
  // Where the next `count` bytes start, or the code to answer when they are not there.
  ZTResultCode peek(uint32_t count, const uint8_t*& at) const {
    if (!block_) return ZTError::eNullPointer;
    if (remaining() < count) return ZTError::eEnd;
    at = block_->data() + base_ + position_;
    return ZTError::eNoError;
  }

  std::shared_ptr<const ZTMemBlock> block_;
  uint32_t base_;
  uint32_t limit_;
  uint32_t position_;
};
