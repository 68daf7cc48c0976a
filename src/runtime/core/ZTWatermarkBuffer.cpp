#include "runtime/core/ZTWatermarkBuffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

ZTWatermarkBuffer::ZTWatermarkBuffer(ZTAllocator* allocator) : ZTByteBuffer(allocator), read_(0) {}

ZTWatermarkBuffer::ZTWatermarkBuffer(const ZTMemBlock& block, ZTAllocator* allocator)
    : ZTByteBuffer(block, allocator), read_(0) {}

ZTWatermarkBuffer::ZTWatermarkBuffer(const ZTWatermarkBuffer& other)
    : ZTByteBuffer(other), read_(std::min(other.read_, used_)) {}

ZTWatermarkBuffer::~ZTWatermarkBuffer() = default;

ZTWatermarkBuffer& ZTWatermarkBuffer::operator=(const ZTWatermarkBuffer& other) {
  if (this == &other) return *this;
  ZTByteBuffer::operator=(other);
  read_ = std::min(other.read_, used_);
  return *this;
}

ZTResultCode ZTWatermarkBuffer::resize(uint32_t count) {
  const ZTResultCode code = ZTByteBuffer::resize(count);
  if (read_ > used_) read_ = used_;
  return code;
}

ZTResultCode ZTWatermarkBuffer::setCapacity(uint32_t count) {
  const ZTResultCode code = ZTByteBuffer::setCapacity(count);
  if (read_ > used_) read_ = used_;
  return code;
}

ZTResultCode ZTWatermarkBuffer::reserve(uint32_t count) {
  if (capacity() >= count) return ZTError::eNoError;
  const uint64_t twice = static_cast<uint64_t>(count) * 2;
  return setCapacity(twice > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(twice));
}

ZTResult ZTWatermarkBuffer::readUInt8(uint8_t& value) {
  if (readable() < 1) return ZTError::eEnd;
  value = data()[read_];
  read_ += 1;
  return ZTError::eNoError;
}

ZTResult ZTWatermarkBuffer::readUInt16(uint16_t& value) {
  if (readable() < 2) return ZTError::eEnd;
  ZTMemWriter::byteSwap16(&value, data() + read_);
  read_ += 2;
  return ZTError::eNoError;
}

ZTResult ZTWatermarkBuffer::readUInt32(uint32_t& value) {
  if (readable() < 4) return ZTError::eEnd;
  ZTMemWriter::byteSwap32(&value, data() + read_);
  read_ += 4;
  return ZTError::eNoError;
}

ZTResult ZTWatermarkBuffer::readUInt64(uint64_t& value) {
  if (readable() < 8) return ZTError::eEnd;
  ZTMemWriter::byteSwap64(&value, data() + read_);
  read_ += 8;
  return ZTError::eNoError;
}

ZTResult ZTWatermarkBuffer::readBytes(void* buffer, uint32_t count) {
  if (count == 0) return ZTError::eNoError;
  if (!buffer) return ZTError::eNullPointer;
  if (readable() < count) return ZTError::eEnd;
  std::memcpy(buffer, data() + read_, count);
  read_ += count;
  return ZTError::eNoError;
}

ZTResult ZTWatermarkBuffer::readString(ZTString& text) {
  const uint32_t available = readable();
  if (available < 4) return ZTError::eEnd;
  const uint8_t* at = data() + read_;
  uint32_t count = 0;
  ZTMemWriter::byteSwap32(&count, at);
  // Unsigned and without a sum that could wrap: a hostile count cannot reach past the buffer.
  if (count > available - 4) return ZTError::eEnd;
  // Our writers always count the zero byte, so a count of 0 is no string of theirs.
  if (count == 0) return ZTError::eBadFormat;
  // Decoding stops at the first zero byte and never reads past the count.
  const auto* bytes = reinterpret_cast<const char*>(at + 4);
  ZTResult r = text.fromUTF8(bytes, count <= INT32_MAX ? static_cast<int32_t>(count) : -1);
  if (r.isError()) return r;
  read_ += count + 4;
  return r;
}
