#include "runtime/core/ZTMemReader.h"

#include <cstring>

#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace {

std::shared_ptr<const ZTMemBlock> unowned(const ZTMemBlock* block) {
  return block ? std::shared_ptr<const ZTMemBlock>(std::shared_ptr<const ZTMemBlock>(), block) : nullptr;
}

}  // namespace

ZTMemReader::ZTMemReader() : base_(0), limit_(0), position_(0) {}

ZTMemReader::ZTMemReader(const ZTMemBlock* block, uint32_t base, uint32_t limit) : ZTMemReader() {
  reset(block, base, limit);
}

ZTMemReader::ZTMemReader(const std::shared_ptr<const ZTMemBlock>& block, uint32_t base, uint32_t limit)
    : ZTMemReader() {
  reset(block, base, limit);
}

void ZTMemReader::reset(const ZTMemBlock* block, uint32_t base, uint32_t limit) { reset(unowned(block), base, limit); }

void ZTMemReader::reset(const std::shared_ptr<const ZTMemBlock>& block, uint32_t base, uint32_t limit) {
  block_ = block;
  base_ = base;
  limit_ = limit != 0 && limit < base ? base : limit;
  position_ = 0;
}

ZTResult ZTMemReader::checkAvailable(uint32_t count) const {
  return remaining() < count ? ZTError::eEnd : ZTError::eNoError;
}

ZTResult ZTMemReader::readUInt8(uint8_t& value, bool advance) {
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(1, at);
  if (code != ZTError::eNoError) return code;
  value = *at;
  if (advance) position_ += 1;
  return code;
}

ZTResult ZTMemReader::readUInt16(uint16_t& value, bool advance) {
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(2, at);
  if (code != ZTError::eNoError) return code;
  ZTMemWriter::byteSwap16(&value, at);
  if (advance) position_ += 2;
  return code;
}

ZTResult ZTMemReader::readUInt32(uint32_t& value, bool advance) {
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(4, at);
  if (code != ZTError::eNoError) return code;
  ZTMemWriter::byteSwap32(&value, at);
  if (advance) position_ += 4;
  return code;
}

ZTResult ZTMemReader::readUInt64(uint64_t& value, bool advance) {
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(8, at);
  if (code != ZTError::eNoError) return code;
  ZTMemWriter::byteSwap64(&value, at);
  if (advance) position_ += 8;
  return code;
}

ZTResult ZTMemReader::readInt8(int8_t& value, bool advance) {
  uint8_t v = 0;
  ZTResult r = readUInt8(v, advance);
  if (!r.isError()) value = static_cast<int8_t>(v);
  return r;
}

ZTResult ZTMemReader::readInt16(int16_t& value, bool advance) {
  uint16_t v = 0;
  ZTResult r = readUInt16(v, advance);
  if (!r.isError()) value = static_cast<int16_t>(v);
  return r;
}

ZTResult ZTMemReader::readInt32(int32_t& value, bool advance) {
  uint32_t v = 0;
  ZTResult r = readUInt32(v, advance);
  if (!r.isError()) value = static_cast<int32_t>(v);
  return r;
}

ZTResult ZTMemReader::readInt64(int64_t& value, bool advance) {
  uint64_t v = 0;
  ZTResult r = readUInt64(v, advance);
  if (!r.isError()) value = static_cast<int64_t>(v);
  return r;
}

ZTResult ZTMemReader::readBytes(void* buffer, uint32_t count) {
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(count, at);
  if (code != ZTError::eNoError) return code;
  if (count) {
    if (!buffer) return ZTError::eNullPointer;
    std::memcpy(buffer, at, count);
    position_ += count;
  }
  return code;
}

ZTResult ZTMemReader::readString(ZTString& text) {
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(4, at);
  if (code != ZTError::eNoError) return code;
  uint32_t count = 0;
  ZTMemWriter::byteSwap32(&count, at);
  // Peers send a count of 0 for the empty string.
  if (count == 0) {
    text.clear();
    position_ += 4;
    return ZTError::eNoError;
  }
  // Compared without a sum that could wrap: a hostile count cannot reach past the window.
  if (count > remaining() - 4) return ZTError::eEnd;
  // Decoding stops at the first zero byte and never reads past the count, so text without a
  // trailing zero byte (the archive's document form) reads back whole.
  const int32_t bytes = count <= INT32_MAX ? static_cast<int32_t>(count) : -1;
  ZTResult r = text.fromUTF8(reinterpret_cast<const char*>(at + 4), bytes);
  if (r.isError()) return r;
  position_ += count + 4;
  return r;
}

ZTResult ZTMemReader::readResult(ZTResult& result) {
  int32_t code = 0;
  ZTResult r = readInt32(code);
  if (r.isError()) return r;
  ZTString message;
  r = readString(message);
  if (r.isError()) return r;
  result = ZTResult(code, u"%s", message.c_str());
  return ZTError::eNoError;
}

ZTResult ZTMemReader::readMemBlock(ZTMemBlock& block) {
  if (&block == block_.get()) return ZTError::eBadParameter;
  uint32_t count = 0;
  ZTResult r = readUInt32(count);
  if (r.isError()) return r;
  const uint8_t* at = nullptr;
  const ZTResultCode code = peek(count, at);
  if (code != ZTError::eNoError) return code;
  r = block.assign(at, count);
  if (r.isError()) return r;
  position_ += count;
  return r;
}

ZTResult ZTMemReader::seek(uint32_t position) {
  if (position > size()) return ZTError::eEnd;
  position_ = position;
  return ZTError::eNoError;
}

ZTResult ZTMemReader::skip(uint32_t count) {
  const uint32_t left = remaining();
  if (count > left) {
    position_ = size();
    return ZTError::eEnd;
  }
  position_ += count;
  return ZTError::eNoError;
}
