// ZTMemWriter: the writing cursor of the byte-stream form, over a window of a shared ZTMemBlock.
//
// The byte-stream form, which every binary format of the system is written in:
//   integers of 8, 16, 32 and 64 bits  big-endian, signed values in two's complement
//   string   32-bit count n, then n bytes: the runtime's UTF-8 form and one zero byte (n counts it),
//            so the empty string is 00 00 00 01 00
//   result   its code as a 32-bit integer, then its message as a string (the level does not travel)
//   block    32-bit length, then that many bytes
// No padding, no alignment.
//
// The window starts at `base` in the block and ends at `limit` (absolute; 0 = the block's end). An
// unlimited writer grows the block as it writes; a limited one allocates its whole window when it
// is set up. A write that does not fit answers eEnd and writes nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTMemReader;
class ZTString;

class ZTMemWriter {
 public:
  // For blocks the writer does not own: they must outlive it.
  struct null_deleter {
    void operator()(const ZTMemBlock*) const noexcept {}
  };

  ZTMemWriter();
  explicit ZTMemWriter(ZTMemBlock* block, uint32_t base = 0, uint32_t limit = 0);
  explicit ZTMemWriter(const std::shared_ptr<ZTMemBlock>& block, uint32_t base = 0, uint32_t limit = 0);

  // Re-targets the writer, position 0; answers the growth of the block to its window.
  ZTResult reset(const std::shared_ptr<ZTMemBlock>& block, uint32_t base = 0, uint32_t limit = 0);
  ZTResult reset(ZTMemBlock* block, uint32_t base = 0, uint32_t limit = 0);

  // Window size, bytes remaining in it, and the address of the position (null without data).
  uint32_t size() const;
  uint32_t remaining() const;
  uint8_t* getWritePointer() const;
  uint32_t position() const { return position_; }
  uint32_t base() const { return base_; }
  uint32_t limit() const { return limit_; }
  const std::shared_ptr<ZTMemBlock>& block() const { return block_; }

  // Room for `count` bytes behind the position: eNotInitialized without a block, eEnd past the
  // limit, else the block grows.
  ZTResult reserve(uint32_t count);
  // A position past the block grows it first.
  ZTResult setPosition(uint32_t position);
  // Moves forward by `count`; `cut` then ends the block at the new position. A count past the
  // window is a caller error: it is reported and the position stays.
  ZTResult advance(uint32_t count, bool cut = false);

  ZTResult writeUInt8(uint8_t value);
  ZTResult writeUInt8(uint8_t value, bool advance);
  ZTResult writeUInt16(uint16_t value, bool advance = true);
  ZTResult writeUInt32(uint32_t value, bool advance = true);
  ZTResult writeUInt64(uint64_t value, bool advance = true);
  ZTResult writeInt8(int8_t value);
  ZTResult writeInt16(int16_t value);
  ZTResult writeInt32(int32_t value);
  ZTResult writeInt64(int64_t value);
  ZTResult writeBytes(const void* data, uint32_t count);
  ZTResult writeString(const ZTString& text);
  ZTResult writeResult(const ZTResult& result);
  // eBadParameter for the writer's own block.
  ZTResult writeMemBlock(const ZTMemBlock& block);
  // Copies `count` bytes from the reader's position, advancing both; eEnd (nothing written) when
  // the reader has fewer, eBadParameter for a reader over this writer's block.
  ZTResult copyFrom(ZTMemReader& reader, uint32_t count);

  // Bytes `text` takes in the stream form after its count: UTF-8 bytes and the zero byte. False
  // when the whole item would not fit 32 bits.
  static bool stringSize(const ZTString& text, uint32_t& count);

  // Copy 2, 4 or 8 bytes in reverse order (straight on a big-endian machine).
  static void byteSwap16(void* to, const void* from) {
    uint16_t v;
    std::memcpy(&v, from, 2);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
    std::memcpy(to, &v, 2);
  }
  static void byteSwap32(void* to, const void* from) {
    uint32_t v;
    std::memcpy(&v, from, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(to, &v, 4);
  }
  static void byteSwap64(void* to, const void* from) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(to, &v, 8);
  }

 private:
  // Reserves `count` bytes and answers where they start.
  ZTResult room(uint32_t count, uint8_t*& at);
  ZTResult writeText(const char16_t* text, uint32_t count);

  std::shared_ptr<ZTMemBlock> block_;
  uint32_t base_;
  uint32_t limit_;
  uint32_t position_;
};
