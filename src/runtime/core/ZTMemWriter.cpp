#include "runtime/core/ZTMemWriter.h"

#include <cstring>

#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"


namespace {

// The largest count that still leaves room for the 32-bit count field in a 32-bit block.
constexpr uint64_t kMaxItem = UINT32_MAX - 4;

// UTF-8 bytes of `length` units plus the zero byte; false past kMaxItem.
bool textSize(const char16_t* text, uint32_t length, uint32_t& count) {
  uint64_t n = 1;
  if (static_cast<uint64_t>(length) * 3 + 1 <= kMaxItem) {
    // ztUtf8Length sums in 32 bits, which cannot wrap below this length.
    n = ztUtf8Length(text, true);
  } else {
    for (uint32_t i = 0; i < length; ++i) n += text[i] < 0x80 ? 1 : (text[i] < 0x800 ? 2 : 3);
  }
  if (n > kMaxItem) return false;
  count = static_cast<uint32_t>(n);
  return true;
}

// A shared pointer that owns nothing, made without a control block to allocate.
std::shared_ptr<ZTMemBlock> unowned(ZTMemBlock* block) {
  return block ? std::shared_ptr<ZTMemBlock>(std::shared_ptr<ZTMemBlock>(), block) : nullptr;
}

}  // namespace

bool ZTMemWriter::stringSize(const ZTString& text, uint32_t& count) {
  return textSize(text.c_str(), static_cast<uint32_t>(text.length()), count);
}

ZTMemWriter::ZTMemWriter() : base_(0), limit_(0), position_(0) {}

ZTMemWriter::ZTMemWriter(ZTMemBlock* block, uint32_t base, uint32_t limit) : ZTMemWriter() {
  ztLogIfError(ZTLogLevel::eError, reset(block, base, limit), ZT_HERE);
}

ZTMemWriter::ZTMemWriter(const std::shared_ptr<ZTMemBlock>& block, uint32_t base, uint32_t limit) : ZTMemWriter() {
  ztLogIfError(ZTLogLevel::eError, reset(block, base, limit), ZT_HERE);
}

ZTResult ZTMemWriter::reset(ZTMemBlock* block, uint32_t base, uint32_t limit) {
  return reset(unowned(block), base, limit);
}

ZTResult ZTMemWriter::reset(const std::shared_ptr<ZTMemBlock>& block, uint32_t base, uint32_t limit) {
  block_ = block;
  base_ = base;
  limit_ = limit != 0 && limit < base ? base : limit;
  position_ = 0;
  if (!block_) return ZTError::eNoError;
  // A limited window is allocated in full now, so that writing into it never reallocates.
  const uint32_t want = limit_ ? limit_ : base_;
  if (block_->size() >= want) return ZTError::eNoError;
  const ZTResultCode code = block_->resize(want);
  return code == ZTError::eNoError ? ZTResult(code) : ztErrorAt(code, ZT_HERE);
}

uint32_t ZTMemWriter::size() const {
  if (!block_) return 0;
  const uint32_t end = limit_ ? limit_ : block_->size();
  return end > base_ ? end - base_ : 0;
}

uint32_t ZTMemWriter::remaining() const {
  const uint32_t window = size();
  return window > position_ ? window - position_ : 0;
}

uint8_t* ZTMemWriter::getWritePointer() const {
  if (!block_ || !block_->data()) return nullptr;
  const uint64_t at = static_cast<uint64_t>(base_) + position_;
  return at <= block_->size() ? block_->data() + at : nullptr;
}

ZTResult ZTMemWriter::reserve(uint32_t count) {
  if (!block_) return ZTError::eNotInitialized;
  // Summed wide: a count near 4 GiB must not wrap to a small end that seems to fit.
  const uint64_t need = static_cast<uint64_t>(base_) + position_ + count;
  if (limit_ && need > limit_) return ZTError::eEnd;
  if (need <= block_->size()) return ZTError::eNoError;
  if (need > UINT32_MAX) return ZTError::eNoMemory;
  return block_->resize(static_cast<uint32_t>(need));
}

ZTResult ZTMemWriter::room(uint32_t count, uint8_t*& at) {
  ZTResult r = reserve(count);
  if (!r.isError()) at = block_->data() + base_ + position_;
  return r;
}

ZTResult ZTMemWriter::setPosition(uint32_t position) {
  if (!block_) return ZTError::eNotInitialized;
  const uint64_t need = static_cast<uint64_t>(base_) + position;
  if (limit_ && need > limit_) return ZTError::eEnd;
  if (need > block_->size()) {
    if (need > UINT32_MAX) return ZTError::eNoMemory;
    const ZTResultCode code = block_->resize(static_cast<uint32_t>(need));
    if (code != ZTError::eNoError) return code;
  }
  position_ = position;
  return ZTError::eNoError;
}

ZTResult ZTMemWriter::advance(uint32_t count, bool cut) {
  const uint32_t left = remaining();
  if (count > left) {
    ztAssertFailed(u"ZTMemWriter::advance - %u bytes asked, %u left in the window", ZT_LOC, count, left);
    return ZTError::eBadParameter;
  }
  position_ += count;
  if (cut && block_) return block_->resize(base_ + position_);
  return ZTError::eNoError;
}

ZTResult ZTMemWriter::writeUInt8(uint8_t value) { return writeUInt8(value, true); }

ZTResult ZTMemWriter::writeUInt8(uint8_t value, bool advance) {
  uint8_t* at = nullptr;
  ZTResult r = room(1, at);
  if (r.isError()) return r;
  *at = value;
  if (advance) position_ += 1;
  return r;
}

ZTResult ZTMemWriter::writeUInt16(uint16_t value, bool advance) {
  uint8_t* at = nullptr;
  ZTResult r = room(2, at);
  if (r.isError()) return r;
  byteSwap16(at, &value);
  if (advance) position_ += 2;
  return r;
}

ZTResult ZTMemWriter::writeUInt32(uint32_t value, bool advance) {
  uint8_t* at = nullptr;
  ZTResult r = room(4, at);
  if (r.isError()) return r;
  byteSwap32(at, &value);
  if (advance) position_ += 4;
  return r;
}

ZTResult ZTMemWriter::writeUInt64(uint64_t value, bool advance) {
  uint8_t* at = nullptr;
  ZTResult r = room(8, at);
  if (r.isError()) return r;
  byteSwap64(at, &value);
  if (advance) position_ += 8;
  return r;
}

ZTResult ZTMemWriter::writeInt8(int8_t value) { return writeUInt8(static_cast<uint8_t>(value), true); }
ZTResult ZTMemWriter::writeInt16(int16_t value) { return writeUInt16(static_cast<uint16_t>(value), true); }
ZTResult ZTMemWriter::writeInt32(int32_t value) { return writeUInt32(static_cast<uint32_t>(value), true); }
ZTResult ZTMemWriter::writeInt64(int64_t value) { return writeUInt64(static_cast<uint64_t>(value), true); }

ZTResult ZTMemWriter::writeBytes(const void* data, uint32_t count) {
  if (!block_) return ZTError::eNotInitialized;
  if (count == 0) return ZTError::eNoError;
  if (!data) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // Bytes from our own block are found again by offset: growing may move them.
  const auto* bytes = static_cast<const uint8_t*>(data);
  const bool own = block_->holds(bytes);
  if (own && !block_->holds(bytes + (count - 1))) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const size_t offset = own ? static_cast<size_t>(bytes - block_->data()) : 0;
  uint8_t* at = nullptr;
  ZTResult r = room(count, at);
  if (r.isError()) return r;
  std::memmove(at, own ? block_->data() + offset : bytes, count);
  position_ += count;
  return r;
}

ZTResult ZTMemWriter::writeText(const char16_t* text, uint32_t count) {
  uint8_t* at = nullptr;
  ZTResult r = room(count + 4, at);
  if (r.isError()) return r;
  byteSwap32(at, &count);
  ztWideToUtf8(reinterpret_cast<char*>(at + 4), text, count, true);
  position_ += count + 4;
  return r;
}

ZTResult ZTMemWriter::writeString(const ZTString& text) {
  uint32_t count = 0;
  if (!stringSize(text, count)) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  return writeText(text.c_str(), count);
}

ZTResult ZTMemWriter::writeResult(const ZTResult& result) {
  uint32_t count = 0;
  textSize(result.getMessage(), result.message().length(), count);
  // Room for both parts first: a result that does not fit leaves no stray code behind.
  ZTResult r = reserve(count + 8);
  if (r.isError()) return r;
  const uint32_t code = static_cast<uint32_t>(result.getCode());
  uint8_t* at = nullptr;
  room(4, at);
  byteSwap32(at, &code);
  position_ += 4;
  return writeText(result.getMessage(), count);
}

ZTResult ZTMemWriter::writeMemBlock(const ZTMemBlock& block) {
  if (&block == block_.get()) return ZTError::eBadParameter;
  uint32_t count = block.size();
  if (count > kMaxItem) return ZTError::eNoMemory;
  uint8_t* at = nullptr;
  ZTResult r = room(count + 4, at);
  if (r.isError()) return r;
  byteSwap32(at, &count);
  if (count) std::memcpy(at + 4, block.data(), count);
  position_ += count + 4;
  return r;
}

ZTResult ZTMemWriter::copyFrom(ZTMemReader& reader, uint32_t count) {
  if (!block_) return ZTError::eNotInitialized;
  if (reader.block().get() == block_.get()) return ZTError::eBadParameter;
  if (reader.remaining() < count) return ZTError::eEnd;
  if (count == 0) return ZTError::eNoError;
  uint8_t* at = nullptr;
  ZTResult r = room(count, at);
  if (r.isError()) return r;
  std::memcpy(at, reader.getReadPointer(), count);
  position_ += count;
  reader.skip(count);
  return r;
}
