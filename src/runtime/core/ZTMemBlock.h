// ZTMemBlock: a growable block of bytes that can be secure (zeroed before its storage is released).
//
// Storage: without an allocator a block of 0 or 1 byte lives in its inline byte; anything larger,
// and every non-empty block with an allocator, gets heap storage of exactly its size (with an
// allocator an empty block has no data at all: data() is null). Blocks grow to exactly the size
// asked for; ZTByteBuffer reserves ahead for callers that append.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

class ZTAllocator;
class ZTString;

class ZTMemBlock {
 public:
  ZTMemBlock();
  explicit ZTMemBlock(ZTAllocator* allocator);
  // A copy of the bytes (other.size() of them) and of the secure flag.
  ZTMemBlock(const ZTMemBlock& other, ZTAllocator* allocator = nullptr);
  // A copy of a byte range; a failure is logged at the warning level.
  ZTMemBlock(const void* data, uint32_t count, ZTAllocator* allocator = nullptr);
  virtual ~ZTMemBlock();

  // Bytes in use. In the header so that calls on a plain block can be resolved without the
  // virtual call.
  virtual uint32_t size() const { return size_; }
  // New bytes are zero; the kept ones stay. eNoMemory (after an assertion report) leaves the block
  // as it was.
  virtual ZTResultCode resize(uint32_t count);
  // As resize, for a caller that then writes every byte: neither the old bytes nor zeroes are
  // kept for it.
  virtual ZTResultCode resizeForOverwrite(uint32_t count) { return resizeStorage(count, false); }
  // Index of the first occurrence of a pattern at or after `start`; -1 for a null or empty pattern,
  // one longer than the block or a start at or past the size.
  virtual int32_t find(const void* pattern, uint32_t count, uint32_t start = 0) const;
  // The same with the first `count` bytes of another block (-1: all of them). A count beyond that
  // block's size finds nothing.
  virtual int32_t find(const ZTMemBlock& pattern, int32_t count = -1, uint32_t start = 0) const;

  ZTResult assign(const void* data, uint32_t count);
  // Copies `count` bytes to `offset`, growing the block to offset + count first when needed.
  ZTResult writeAt(const void* data, uint32_t count, uint32_t offset);
  // Copies `count` bytes from `offset`: eNullPointer for a null buffer, eBadParameter for a range
  // past the size.
  ZTResultCode readAt(void* buffer, uint32_t count, uint32_t offset) const;

  ZTMemBlock& operator=(const ZTMemBlock& other);
  bool operator==(const ZTMemBlock& other) const;
  bool operator!=(const ZTMemBlock& other) const { return !(*this == other); }
  // The smaller size is less; equal sizes compare as unsigned bytes.
  bool operator<(const ZTMemBlock& other) const;

  // Two upper-case hexadecimal digits per byte; the text takes the block's secure flag.
  ZTResult toHex(ZTString& text) const;
  // Digits in either case, high digit first; an odd length or a non-digit answers eBadParameter
  // and keeps the bytes.
  ZTResult fromHex(const ZTString& text);
  // One line of base64; the text takes the block's secure flag.
  ZTResult toBase64(ZTString& text) const;
  ZTResult fromBase64(const ZTString& text);

  void setSecure(bool secure) { secure_ = secure; }
  bool isSecure() const { return secure_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  ZTAllocator* allocator() const { return allocator_; }
  // Whether `p` points into this block's storage.
  bool holds(const void* p) const;

 protected:
  virtual ZTResult allocateStorage(uint32_t count, uint8_t*& storage);
  // Zeroes the storage when secure and gives it back; the block is then empty.
  virtual void releaseStorage();

  // Moves to storage of exactly `count` bytes, keeping the first min(storage size, count) bytes and
  // zeroing the rest; without `keep` the bytes are left for the caller to fill.
  ZTResultCode resizeStorage(uint32_t count, bool keep = true);
  uint32_t storageSize() const { return size_; }

 private:
  bool onHeap() const { return data_ != nullptr && data_ != &inline_; }

  ZTAllocator* allocator_;
  uint8_t* data_;
  uint32_t size_;
  uint8_t inline_;
  bool secure_;
};

// How blocks are shared between owners (and carried across processes).
using ZTMemBlockPtr = std::shared_ptr<ZTMemBlock>;
