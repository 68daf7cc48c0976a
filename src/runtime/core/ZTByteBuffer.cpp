#include "runtime/core/ZTByteBuffer.h"

#include <cstring>

#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

ZTByteBuffer::ZTByteBuffer(ZTAllocator* allocator) : ZTMemBlock(allocator), used_(0) {}

ZTByteBuffer::ZTByteBuffer(int32_t capacity, ZTAllocator* allocator) : ZTMemBlock(allocator), used_(0) {
  if (capacity > 0)
    ztLogIfError(ZTLogLevel::eError, ZTByteBuffer::setCapacity(static_cast<uint32_t>(capacity)), ZT_HERE);
}

ZTByteBuffer::ZTByteBuffer(const ZTMemBlock& block, ZTAllocator* allocator)
    : ZTMemBlock(block, allocator), used_(storageSize()) {}

ZTByteBuffer::ZTByteBuffer(const ZTByteBuffer& other) : ZTMemBlock(other), used_(storageSize()) {}

ZTByteBuffer::~ZTByteBuffer() = default;

ZTByteBuffer& ZTByteBuffer::operator=(const ZTByteBuffer& other) {
  ZTMemBlock::operator=(other);
  return *this;
}

uint32_t ZTByteBuffer::size() const { return used_; }

uint32_t ZTByteBuffer::capacity() const { return storageSize(); }

ZTResultCode ZTByteBuffer::resize(uint32_t count) {
  if (count == used_) return ZTError::eNoError;
  if (count > storageSize()) {
    const ZTResultCode code = reserve(count);
    if (code != ZTError::eNoError) return code;
    if (storageSize() < count) return ZTError::eNoMemory;
  }
  // Keeps the bytes past the used size zero, so growing again shows zeros, never old data.
  if (count < used_) std::memset(data() + count, 0, used_ - count);
  used_ = count;
  return ZTError::eNoError;
}

ZTResultCode ZTByteBuffer::setCapacity(uint32_t count) {
  const ZTResultCode code = resizeStorage(count);
  if (code != ZTError::eNoError) return code;
  if (used_ > count) used_ = count;
  return ZTError::eNoError;
}

ZTResultCode ZTByteBuffer::reserve(uint32_t count) {
  if (storageSize() >= count) return ZTError::eNoError;
  // Computed wide: near 4 GiB the step would wrap to a capacity smaller than asked for.
  const uint64_t steps = count == 1 ? 1 : (static_cast<uint64_t>(count) / 1024 + 1) * 1024;
  return setCapacity(steps > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(steps));
}

ZTResultCode ZTByteBuffer::setUsedSize(uint32_t count) { return resize(count); }

ZTResult ZTByteBuffer::grow(uint32_t count, uint8_t*& at) {
  const uint64_t end = static_cast<uint64_t>(used_) + count;
  if (end > UINT32_MAX) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const uint32_t old = used_;
  const ZTResultCode code = setUsedSize(static_cast<uint32_t>(end));
  if (code != ZTError::eNoError) return code;
  at = data() + old;
  return ZTError::eNoError;
}

ZTResult ZTByteBuffer::appendUInt8(uint8_t value) {
  uint8_t* at = nullptr;
  ZTResult r = grow(1, at);
  if (!r.isError()) *at = value;
  return r;
}

ZTResult ZTByteBuffer::appendUInt16(uint16_t value) {
  uint8_t* at = nullptr;
  ZTResult r = grow(2, at);
  if (!r.isError()) ZTMemWriter::byteSwap16(at, &value);
  return r;
}

ZTResult ZTByteBuffer::appendUInt32(uint32_t value) {
  uint8_t* at = nullptr;
  ZTResult r = grow(4, at);
  if (!r.isError()) ZTMemWriter::byteSwap32(at, &value);
  return r;
}

ZTResult ZTByteBuffer::appendUInt64(uint64_t value) {
  uint8_t* at = nullptr;
  ZTResult r = grow(8, at);
  if (!r.isError()) ZTMemWriter::byteSwap64(at, &value);
  return r;
}

ZTResult ZTByteBuffer::appendBytes(const void* bytes, uint32_t count) {
  if (count == 0) return ZTError::eNoError;
  if (!bytes) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // Bytes of our own are found again by offset: growing moves them.
  const bool own = holds(bytes);
  const size_t offset = own ? static_cast<size_t>(static_cast<const uint8_t*>(bytes) - data()) : 0;
  if (own && count > storageSize() - offset) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  uint8_t* at = nullptr;
  ZTResult r = grow(count, at);
  if (r.isError()) return r;
  std::memcpy(at, own ? data() + offset : bytes, count);
  return r;
}

ZTResult ZTByteBuffer::appendString(const ZTString& text) {
  uint32_t count = 0;
  if (!ZTMemWriter::stringSize(text, count)) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  uint8_t* at = nullptr;
  ZTResult r = grow(count + 4, at);
  if (r.isError()) return r;
  ZTMemWriter::byteSwap32(at, &count);
  ztWideToUtf8(reinterpret_cast<char*>(at + 4), text.c_str(), count, true);
  return r;
}
