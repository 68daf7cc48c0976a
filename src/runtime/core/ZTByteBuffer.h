// ZTByteBuffer: a byte block with a used size below its capacity, for appending packet fields
// without a reallocation per field. The capacity grows in 1,024-byte steps; every byte between the
// used size and the capacity is zero.
#pragma once

#include <cstdint>

#include "runtime/core/ZTMemBlock.h"

class ZTByteBuffer : public ZTMemBlock {
 public:
  explicit ZTByteBuffer(ZTAllocator* allocator = nullptr);
  // Empty, with room for `capacity` bytes (a negative capacity is taken as 0).
  explicit ZTByteBuffer(int32_t capacity, ZTAllocator* allocator = nullptr);
  // A copy of the block's bytes, all of them in use.
  explicit ZTByteBuffer(const ZTMemBlock& block, ZTAllocator* allocator = nullptr);
  ZTByteBuffer(const ZTByteBuffer& other);
  ~ZTByteBuffer() override;
  ZTByteBuffer& operator=(const ZTByteBuffer& other);

  // The used size.
  uint32_t size() const override;
  // Changes the used size; bytes given up are zeroed, bytes taken on are zero.
  ZTResultCode resize(uint32_t count) override;
  // A buffer keeps the bytes past its used size zero: this is resize.
  ZTResultCode resizeForOverwrite(uint32_t count) override { return resize(count); }
  virtual uint32_t capacity() const;
  // The storage becomes exactly `count` bytes; the used size is cut to it when larger.
  virtual ZTResultCode setCapacity(uint32_t count);
  // Room for at least `count` bytes.
  virtual ZTResultCode reserve(uint32_t count);

  ZTResultCode setUsedSize(uint32_t count);
  // Big-endian at the used end; a failed growth writes nothing.
  ZTResult appendUInt8(uint8_t value);
  ZTResult appendUInt16(uint16_t value);
  ZTResult appendUInt32(uint32_t value);
  ZTResult appendUInt64(uint64_t value);
  ZTResult appendBytes(const void* data, uint32_t count);
  // In the byte-stream form: 32-bit count including the zero byte, UTF-8 bytes, zero byte.
  ZTResult appendString(const ZTString& text);

 protected:
  // Grows the used size by `count` and answers where the new bytes start.
  ZTResult grow(uint32_t count, uint8_t*& at);

  uint32_t used_;
};
