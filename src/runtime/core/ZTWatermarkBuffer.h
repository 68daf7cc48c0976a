// ZTWatermarkBuffer: a byte buffer that is written at its used end and read at its read position,
// so that a packet can be appended and consumed in one buffer. It reserves twice the size needed.
#pragma once

#include <cstdint>

#include "runtime/core/ZTByteBuffer.h"

class ZTWatermarkBuffer : public ZTByteBuffer {
 public:
  explicit ZTWatermarkBuffer(ZTAllocator* allocator = nullptr);
  // A copy of the block's bytes, read from the start.
  explicit ZTWatermarkBuffer(const ZTMemBlock& block, ZTAllocator* allocator = nullptr);
  ZTWatermarkBuffer(const ZTWatermarkBuffer& other);
  ~ZTWatermarkBuffer() override;
  ZTWatermarkBuffer& operator=(const ZTWatermarkBuffer& other);

  ZTResultCode resize(uint32_t count) override;
  ZTResultCode setCapacity(uint32_t count) override;
  ZTResultCode reserve(uint32_t count) override;

  // Big-endian from the read position: eEnd, and nothing changes, when the bytes are not there.
  ZTResult readUInt8(uint8_t& value);
  ZTResult readUInt16(uint16_t& value);
  ZTResult readUInt32(uint32_t& value);
  ZTResult readUInt64(uint64_t& value);
  ZTResult readBytes(void* buffer, uint32_t count);
  // A string in the byte-stream form: the counted bytes up to their first zero byte. eEnd for a
  // count that the buffer does not hold, eBadFormat for a count of 0; nothing moves on failure.
  ZTResult readString(ZTString& text);

  uint32_t readPosition() const { return read_; }
  // Bytes between the read position and the used size.
  uint32_t readable() const { return used_ - read_; }

 private:
  uint32_t read_;
};
