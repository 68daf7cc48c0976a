// The packet that travels through the links of a protocol stack, and the header objects that
// layers put on it going down.
//
// A packet is represented as three parts: a reader window over received bytes (the headers of
// the layers not yet popped, as they came off the wire), the headers pushed by the layers above
// on the way down (kept as the bytes they write, last pushed first, which the framing layer puts
// on the wire), and the payload block. A layer reading its header takes the last pushed one when
// there is one, and otherwise reads from the window. Packets are shared and belong to one
// scheduling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "runtime/core/HotPath.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"

namespace comm::stack {

// A layer's header. read() consumes exactly its own bytes from the reader.
class PacketHeader {
 public:
  virtual ~PacketHeader() = default;
  virtual ZTResult write(ZTMemWriter& writer) const = 0;
  virtual ZTResult read(ZTMemReader& reader) = 0;
  // A copy of the header object; 2004 without memory.
  virtual ZTResult clone(std::shared_ptr<PacketHeader>& out) const = 0;
  // A header that always writes the same bytes write() would, and at most kMaxFixedHeader of
  // them, may say how many and put them at `out` directly: pushing it then needs no writer.
  static constexpr uint32_t kMaxFixedHeader = 16;
  virtual uint32_t fixedSize() const { return 0; }
  virtual void writeFixed(uint8_t*) const {}
  // A header whose read() takes a fixed number of bytes and accepts any bytes may read them from
  // `in` directly: it answers how many it took, or 0 (nothing read) when `size` is too small or
  // it reads only through read().
  virtual uint32_t readFixed(const uint8_t*, uint32_t) { return 0; }
};

// The clone() every header type writes the same way.
template <class Header>
ZTResult cloneHeader(const Header& header, std::shared_ptr<PacketHeader>& out) {
  // One allocation for the header and its count.
  try {
    out = std::make_shared<Header>(header);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

// A header of one byte; each layer that has one names its own type (the tag keeps them apart).
template <class Tag>
class ByteHeader : public PacketHeader {
 public:
  static constexpr uint32_t kFixedSize = 1;
  explicit ByteHeader(uint8_t value = 0) : value(value) {}
  ZTResult write(ZTMemWriter& writer) const override { return writer.writeUInt8(value); }
  ZTResult read(ZTMemReader& reader) override { return reader.readUInt8(value); }
  ZTResult clone(std::shared_ptr<PacketHeader>& out) const override { return cloneHeader(*this, out); }
  TVQ_HOT_PATH uint32_t fixedSize() const override { return kFixedSize; }
  TVQ_HOT_PATH void writeFixed(uint8_t* out) const override { out[0] = value; }
  TVQ_HOT_PATH uint32_t readFixed(const uint8_t* in, uint32_t size) override {
    if (size < 1) return 0;
    value = in[0];
    return 1;
  }
  uint8_t value;
};

// Big-endian, as the writers put numbers on the wire.
inline void putUInt16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}
inline void putUInt32(uint8_t* out, uint32_t value) {
  putUInt16(out, static_cast<uint16_t>(value >> 16));
  putUInt16(out + 2, static_cast<uint16_t>(value));
}
inline uint32_t getUInt32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

class StackPacket {
 public:
  // Not defaulted: a defaulted constructor would have make_shared zero the header room first.
  StackPacket() noexcept {}
  StackPacket(const StackPacket& other);
  StackPacket& operator=(const StackPacket&) = delete;
  ~StackPacket() = default;

  // The payload as a block of its own. A payload that is part of a larger block is copied out
  // into one the first time it is asked for this way (null if that copy cannot be made).
  const std::shared_ptr<ZTMemBlock>& payload() const;
  void setPayload(std::shared_ptr<ZTMemBlock> payload) {
    payload_ = std::move(payload);
    ranged_ = false;
  }
  // The same, handing the block the payload was back in `payload` (no count is touched).
  void swapPayload(std::shared_ptr<ZTMemBlock>& payload) {
    payload_.swap(payload);
    ranged_ = false;
  }
  // Bytes [offset, offset + size) of the block as the payload, sharing the block; 2005 when they
  // are not all in it.
  ZTResult setPayloadRange(std::shared_ptr<ZTMemBlock> block, uint32_t offset, uint32_t size);
  // A packet whose payload is `size` bytes of `block` from `offset`, made in one step (fragments and
  // frames are made this way for nearly every 2 KiB); null without memory, for a null block or
  // for a range outside it.
  static std::shared_ptr<StackPacket> slice(const std::shared_ptr<ZTMemBlock>& block, uint32_t offset, uint32_t size);
  // A range is cut to what its block still holds, should the block have shrunk since.
  uint32_t payloadSize() const { return !payload_ ? 0 : ranged_ ? rangeInBlock() : payload_->size(); }
  const uint8_t* payloadData() const { return !payload_ ? nullptr : payload_->data() + (ranged_ ? rangeOffset_ : 0); }
  // The block the payload lies in and where in it, without copying anything.
  const std::shared_ptr<ZTMemBlock>& payloadBlock() const { return payload_; }
  uint32_t payloadOffset() const { return ranged_ ? rangeOffset_ : 0; }
  // Headers pushed, or window bytes left unread.
  bool hasContent() const;
  // Appends the header's bytes as it writes them now; 2004 without memory, or the header's
  // failure to write.
  ZTResult pushHeader(const PacketHeader& header);
  // A header already written out as its bytes, pushed as one; 2004 without memory.
  ZTResult pushBytes(const uint8_t* bytes, uint32_t size) { return stackBytes(bytes, size); }
  // The last pushed header through the parser (removed only when read cleanly), or else the
  // parser reads from the window, consuming the bytes. Bytes the parser leaves in a pushed
  // header give 2017 and the header stays.
  ZTResult popHeader(PacketHeader& parser);
  // As popHeader, but nothing is removed or consumed.
  ZTResult peekHeader(PacketHeader& parser) const;
  // The same three for a header type that is only its fixed form (Header::kFixedSize bytes,
  // any bytes accepted): its functions are called directly, so that the layers' common case, a
  // header going into the room or read from the window, is a few instructions in line.
  template <class Header>
  ZTResult pushFixed(const Header& header) {
    return pushFixedCode(header);
  }
  template <class Header>
  ZTResult popFixed(Header& parser) {
    return popFixedCode(parser);
  }
  template <class Header>
  ZTResult peekFixed(Header& parser) const {
    return peekFixedCode(parser);
  }
  // The same three answering the code alone: the layers ask for every packet, and a result
  // object made and dropped each time costs more than the header itself.
  template <class Header>
  ZTResultCode pushFixedCode(const Header& header);
  template <class Header>
  ZTResultCode popFixedCode(Header& parser);
  template <class Header>
  ZTResultCode peekFixedCode(Header& parser) const;
  // The headers from the last pushed to the first, then the window's unread bytes.
  ZTResult serialize(ZTMemWriter& writer) const;
  // The number of bytes serialize writes, and those bytes written at `out`.
  uint32_t serializedSize() const { return stackedSize() + window_.remaining(); }
  void serializeTo(uint8_t* out) const;
  // A copy sharing the payload, with its own copy of the pushed headers; the window keeps its
  // own position. 2004 without memory.
  ZTResult clone(std::shared_ptr<StackPacket>& out) const;

  ZTMemReader& window() { return window_; }
  const ZTMemReader& window() const { return window_; }
  size_t headerCount() const { return count_; }

 private:
  // Headers a packet keeps in place; more or larger ones move to the heap.
  static constexpr uint32_t kHeaderRoom = 48;
  static constexpr uint32_t kHeaderSlots = 8;
  // The pushed headers' bytes, last pushed first, as they go on the wire, and the last one's size.
  const uint8_t* stackedBytes() const;
  uint32_t stackedSize() const;
  uint32_t rangeInBlock() const {
    const uint32_t size = payload_->size();
    return rangeOffset_ >= size ? 0 : size - rangeOffset_ < rangeSize_ ? size - rangeOffset_ : rangeSize_;
  }
  uint32_t lastLength() const { return spill_ ? spill_->lengths.back() : lengths_[count_ - 1]; }
  ZTResult stackBytes(const uint8_t* bytes, uint32_t size);
  // Puts a header of `fixed` bytes straight into the room, written by `write`, when it fits
  // there; false otherwise.
  template <class Write>
  bool pushIntoRoom(uint32_t fixed, Write&& write) {
    if (spill_ || count_ >= kHeaderSlots || fixed > start_) return false;
    start_ = static_cast<uint8_t>(start_ - fixed);
    write(room_ + start_);
    lengths_[count_++] = static_cast<uint16_t>(fixed);
    return true;
  }
  // A header that does not go straight into the room: through its bytes or its writer.
  TVQ_COLD_PATH ZTResult pushWritten(const PacketHeader& header, uint32_t fixed);
  // Whether bytes [offset, offset + size) all lie in the block.
  static bool holdsRange(const ZTMemBlock* block, uint32_t offset, uint32_t size) {
    return block && offset <= block->size() && size <= block->size() - offset;
  }
  // The payload as those bytes of the block, which holdsRange has checked.
  void setRange(std::shared_ptr<ZTMemBlock> block, uint32_t offset, uint32_t size) {
    payload_ = std::move(block);
    ranged_ = true;
    rangeOffset_ = offset;
    rangeSize_ = size;
  }
  void moveToHeap();
  ZTResult readStacked(PacketHeader& parser) const;
  // What a fixed-size parser took from the window's unread bytes, without consuming them;
  // `left` is how many were unread.
  uint32_t readFixedFromWindow(PacketHeader& parser, uint32_t& left) const;

  // Pushed headers are written out when pushed (they never change afterwards): in `room_` from
  // its end towards its start, or, once they outgrow it, in `spill_` the same way.
  struct Spill {
    std::vector<uint8_t> bytes;  // filled from the back
    uint32_t start = 0;
    std::vector<uint16_t> lengths;
  };
  ZTMemReader window_;
  // Mutable: payload() copies a ranged payload out on demand.
  mutable std::shared_ptr<ZTMemBlock> payload_;
  mutable bool ranged_ = false;
  uint32_t rangeOffset_ = 0;
  uint32_t rangeSize_ = 0;
  std::unique_ptr<Spill> spill_;
  uint16_t lengths_[kHeaderSlots];
  uint8_t room_[kHeaderRoom];
  uint8_t start_ = kHeaderRoom;
  uint16_t count_ = 0;
};

template <class Header>
TVQ_HOT_PATH inline ZTResultCode StackPacket::pushFixedCode(const Header& header) {
  constexpr uint32_t fixed = Header::kFixedSize;
  static_assert(fixed > 0 && fixed <= PacketHeader::kMaxFixedHeader && fixed <= kHeaderRoom);
  if (pushIntoRoom(fixed, [&](uint8_t* at) { header.Header::writeFixed(at); })) return ZTError::eNoError;
  return pushWritten(header, fixed).getCode();
}

template <class Header>
TVQ_HOT_PATH inline ZTResultCode StackPacket::popFixedCode(Header& parser) {
  if (count_ > 0) return popHeader(parser).getCode();
  uint32_t left = 0;
  const uint8_t* at = window_.unread(left);
  // Too few bytes: the parser's own read gives its error.
  if (left < Header::kFixedSize) return parser.read(window_).getCode();
  parser.Header::readFixed(at, left);
  window_.advance(Header::kFixedSize, left);
  return ZTError::eNoError;
}

template <class Header>
TVQ_HOT_PATH inline ZTResultCode StackPacket::peekFixedCode(Header& parser) const {
  if (count_ > 0) return peekHeader(parser).getCode();
  uint32_t left = 0;
  const uint8_t* at = window_.unread(left);
  if (left < Header::kFixedSize) return peekHeader(parser).getCode();
  parser.Header::readFixed(at, left);
  return ZTError::eNoError;
}

using StackPacketPtr = std::shared_ptr<StackPacket>;
// Null entries may occur; every consumer skips them.
using PacketList = std::vector<StackPacketPtr>;
// Room a list made for one pull reserves: a pull brings at most 15 packets with default limits.
inline constexpr size_t kPullReserve = 16;

// The holder count of a shared block, read with acquire order. Each holder lets go with an
// acquire-release decrement of that count, so this load orders the last holder's reads, on
// whichever thread it let go, before the caller's next writes. It is the load a race detector can
// follow (it cannot follow a fence after use_count()'s relaxed read); on x86 both are a plain read.
inline long holdersAcquire(const std::shared_ptr<ZTMemBlock>& block) {
#if defined(__GLIBCXX__)
  // libstdc++: a shared pointer is the object pointer and the control block's; the control block
  // starts with its vtable pointer, then the use count.
  struct Parts {
    ZTMemBlock* object;
    const char* control;
  };
  static_assert(sizeof(std::shared_ptr<ZTMemBlock>) == sizeof(Parts));
  const char* control = reinterpret_cast<const Parts&>(block).control;
  if (!control) return 0;
  return __atomic_load_n(reinterpret_cast<const _Atomic_word*>(control + sizeof(void*)), __ATOMIC_ACQUIRE);
#else
  const long n = block.use_count();
  std::atomic_thread_fence(std::memory_order_acquire);
  return n;
#endif
}

// Whether a block handed up or down in packets is held by nobody but `kept` any more, so that its
// bytes may be written again.
inline bool soleHolder(const std::shared_ptr<ZTMemBlock>& kept) { return kept && holdersAcquire(kept) == 1; }

// A packet with the block as payload and an empty window; 2004 without memory.
ZTResult makePacket(std::shared_ptr<ZTMemBlock> payload, StackPacketPtr& out);
// A packet whose window covers the whole window block.
ZTResult makePacket(std::shared_ptr<ZTMemBlock> window, std::shared_ptr<ZTMemBlock> payload, StackPacketPtr& out);
ZTResult appendPacket(std::shared_ptr<ZTMemBlock> payload, PacketList& list);
// Writes the payloads of the list's packets at the end of the target, in order: 2021 without a
// target, 2004 without memory, 2005 for a payload that grew with the target (its own block).
ZTResult appendPayloads(ZTMemBlock* target, const PacketList& list);
// Packets in the list that are not null.
size_t countPackets(const PacketList& list);
// The bytes a packet puts on the wire: its headers still held as objects, then its payload.
ZTResult writePacketBytes(const StackPacket& packet, ZTMemWriter& writer);
// Those bytes as one block: a packet without header objects gives its payload block itself.
ZTResult packetBlock(const StackPacket& packet, std::shared_ptr<ZTMemBlock>& out);

}  // namespace comm::stack
