#include "comm/stack/StackPacket.h"

#include <cstring>
#include <new>
#include <utility>

#include "runtime/core/HotPath.h"
#include "runtime/core/ZTByteBuffer.h"

namespace comm::stack {

namespace {

// Packets are made and dropped for nearly every fragment on its way, so the memory of dropped
// ones (packet and count together) is kept per thread for the next. It is plain operator new
// memory: a packet dropped on another thread than the one that made it only moves the block to
// that thread's list. Address-sanitized builds allocate every packet afresh, so a packet used
// after its drop is still caught.
template <class T>
class PacketAllocator {
 public:
  using value_type = T;
  PacketAllocator() noexcept = default;
  template <class U>
  PacketAllocator(const PacketAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  TVQ_HOT_PATH T* allocate(size_t n) {
    static_assert(sizeof(T) >= sizeof(Node) && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (kPooled && n == 1 && !gone_ && kept_.head) {
      Node* node = kept_.head;
      kept_.head = node->next;
      --kept_.count;
      return reinterpret_cast<T*>(node);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  TVQ_HOT_PATH void deallocate(T* p, size_t n) noexcept {
    if (kPooled && n == 1 && !gone_ && kept_.count < kKeep) {
      Node* node = ::new (static_cast<void*>(p)) Node{kept_.head};
      kept_.head = node;
      ++kept_.count;
      return;
    }
    ::operator delete(p);
  }
  friend bool operator==(const PacketAllocator&, const PacketAllocator&) noexcept { return true; }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPooled = false;
#else
  static constexpr bool kPooled = true;
#endif
  // Enough for the fragments of a few pulls and what the retransmission layer holds.
  static constexpr uint32_t kKeep = 512;
  struct Node {
    Node* next;
  };
  struct Kept {
    Node* head = nullptr;
    uint32_t count = 0;
    ~Kept() {
      // Packets dropped later in this thread's exit (by other thread-local or static objects)
      // go straight back to operator delete.
      gone_ = true;
      while (head) {
        Node* next = head->next;
        ::operator delete(head);
        head = next;
      }
    }
  };
  static thread_local inline Kept kept_;
  // Trivially destructible: still readable after kept_ is destroyed.
  static thread_local inline bool gone_ = false;
};

// One allocation for the packet and its count; null without memory.
template <class... Args>
TVQ_HOT_PATH StackPacketPtr newPacket(Args&&... args) {
  try {
    return std::allocate_shared<StackPacket>(PacketAllocator<StackPacket>(), std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
}  // namespace

TVQ_HOT_PATH StackPacket::StackPacket(const StackPacket& other)
    : window_(other.window_),
      payload_(other.payload_),
      ranged_(other.ranged_),
      rangeOffset_(other.rangeOffset_),
      rangeSize_(other.rangeSize_),
      start_(other.start_),
      count_(other.count_) {
  if (other.spill_) {
    spill_ = std::make_unique<Spill>(*other.spill_);
    return;
  }
  // Whole arrays, unused parts included: copies of a fixed size need no call.
  std::memcpy(lengths_, other.lengths_, sizeof(lengths_));
  std::memcpy(room_, other.room_, sizeof(room_));
}

const std::shared_ptr<ZTMemBlock>& StackPacket::payload() const {
  if (!ranged_) return payload_;
  std::shared_ptr<ZTMemBlock> own;
  try {
    own = std::make_shared<ZTMemBlock>(payloadData(), payloadSize());
  } catch (const std::bad_alloc&) {
    own.reset();
  }
  if (own && own->size() != payloadSize()) own.reset();
  payload_ = std::move(own);
  ranged_ = false;
  return payload_;
}

TVQ_HOT_PATH ZTResult StackPacket::setPayloadRange(std::shared_ptr<ZTMemBlock> block, uint32_t offset, uint32_t size) {
  if (!holdsRange(block.get(), offset, size)) return ZTError::eBadParameter;
  setRange(std::move(block), offset, size);
  return ZTError::eNoError;
}

TVQ_HOT_PATH bool StackPacket::hasContent() const { return count_ > 0 || window_.remaining() > 0; }

TVQ_HOT_PATH const uint8_t* StackPacket::stackedBytes() const {
  return spill_ ? spill_->bytes.data() + spill_->start : room_ + start_;
}

TVQ_HOT_PATH uint32_t StackPacket::stackedSize() const {
  return spill_ ? static_cast<uint32_t>(spill_->bytes.size()) - spill_->start : kHeaderRoom - start_;
}

void StackPacket::moveToHeap() {
  // Without room in front yet: the next header's push makes it.
  auto spill = std::make_unique<Spill>();
  spill->bytes.assign(stackedBytes(), stackedBytes() + stackedSize());
  spill->lengths.assign(lengths_, lengths_ + count_);
  spill_ = std::move(spill);
}

TVQ_HOT_PATH ZTResult StackPacket::stackBytes(const uint8_t* bytes, uint32_t size) {
  if (size > UINT16_MAX) return ZTError::eBadFormat;
  try {
    if (!spill_ && (count_ == kHeaderSlots || size > start_)) moveToHeap();
    if (spill_) {
      if (size > spill_->start) {
        // Grows at the front: the bytes already stacked stay last.
        const uint32_t used = static_cast<uint32_t>(spill_->bytes.size()) - spill_->start;
        std::vector<uint8_t> grown(2 * (used + size));
        // An empty spill has no buffer: memcpy may not be handed its null pointer, even for 0 bytes.
        if (used > 0) std::memcpy(grown.data() + grown.size() - used, spill_->bytes.data() + spill_->start, used);
        spill_->start = static_cast<uint32_t>(grown.size()) - used;
        spill_->bytes.swap(grown);
      }
      spill_->start -= size;
      if (size > 0) std::memcpy(spill_->bytes.data() + spill_->start, bytes, size);
      spill_->lengths.push_back(static_cast<uint16_t>(size));
      ++count_;
      return ZTError::eNoError;
    }
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  start_ = static_cast<uint8_t>(start_ - size);
  if (size > 0) std::memcpy(room_ + start_, bytes, size);
  lengths_[count_++] = static_cast<uint16_t>(size);
  return ZTError::eNoError;
}

namespace {
// Where headers are written out and read back: one buffer per thread, grown once.
ZTByteBuffer& scratch() {
  thread_local ZTByteBuffer buffer(64);
  return buffer;
}
}  // namespace

TVQ_HOT_PATH ZTResult StackPacket::pushHeader(const PacketHeader& header) {
  // A fixed-size header that fits the room is written straight into it; the rest is out of line,
  // so that this path saves no registers for it.
  const uint32_t fixed = header.fixedSize();
  if (fixed > 0 && fixed <= PacketHeader::kMaxFixedHeader &&
      pushIntoRoom(fixed, [&](uint8_t* at) { header.writeFixed(at); }))
    return ZTError::eNoError;
  return pushWritten(header, fixed);
}

ZTResult StackPacket::pushWritten(const PacketHeader& header, uint32_t fixed) {
  if (count_ == UINT16_MAX) return ZTError::eTooMany;
  if (fixed > 0 && fixed <= PacketHeader::kMaxFixedHeader) {
    uint8_t bytes[PacketHeader::kMaxFixedHeader];
    header.writeFixed(bytes);
    return stackBytes(bytes, fixed);
  }
  ZTByteBuffer& bytes = scratch();
  bytes.resize(0);
  ZTMemWriter writer(&bytes);
  ZTResult result = header.write(writer);
  if (result.isError()) return result;
  return stackBytes(bytes.data(), writer.position());
}

TVQ_HOT_PATH ZTResult StackPacket::readStacked(PacketHeader& parser) const {
  const uint32_t length = lastLength();
  // A fixed-size parser taking all of the header reads it in place.
  if (length > 0 && parser.readFixed(stackedBytes(), length) == length) return ZTError::eNoError;
  ZTByteBuffer& bytes = scratch();
  if (bytes.resize(length) > ZTError::eNoError) return ZTError::eNoMemory;
  if (length > 0) std::memcpy(bytes.data(), stackedBytes(), length);
  ZTMemReader reader(&bytes);
  ZTResult result = parser.read(reader);
  if (result.isError()) return result;
  if (reader.remaining() != 0) return ZTError::eBadFormat;
  return ZTError::eNoError;
}

TVQ_HOT_PATH uint32_t StackPacket::readFixedFromWindow(PacketHeader& parser, uint32_t& left) const {
  const uint8_t* at = window_.unread(left);
  return left > 0 ? parser.readFixed(at, left) : 0;
}

TVQ_HOT_PATH ZTResult StackPacket::popHeader(PacketHeader& parser) {
  if (count_ == 0) {
    uint32_t left = 0;
    const uint32_t took = readFixedFromWindow(parser, left);
    if (took == 0) return parser.read(window_);
    return window_.advance(took, left) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eEnd);
  }
  ZTResult result = readStacked(parser);
  if (result.isError()) return result;
  const uint32_t length = lastLength();
  --count_;
  if (spill_) {
    spill_->start += length;
    spill_->lengths.pop_back();
  } else {
    start_ = static_cast<uint8_t>(start_ + length);
  }
  return result;
}

TVQ_HOT_PATH ZTResult StackPacket::peekHeader(PacketHeader& parser) const {
  if (count_ > 0) return readStacked(parser);
  uint32_t left = 0;
  if (readFixedFromWindow(parser, left) > 0) return ZTError::eNoError;
  ZTMemReader copy(window_);
  return parser.read(copy);
}

TVQ_HOT_PATH void StackPacket::serializeTo(uint8_t* out) const {
  const uint32_t stacked = stackedSize();
  if (stacked > 0) std::memcpy(out, stackedBytes(), stacked);
  const uint32_t unread = window_.remaining();
  if (unread > 0) std::memcpy(out + stacked, window_.getReadPointer(), unread);
}

ZTResult StackPacket::serialize(ZTMemWriter& writer) const {
  const uint32_t stacked = stackedSize();
  if (stacked > 0) {
    ZTResult result = writer.writeBytes(stackedBytes(), stacked);
    if (result.isError()) return result;
  }
  const uint32_t unread = window_.remaining();
  if (unread == 0) return ZTError::eNoError;
  return writer.writeBytes(window_.getReadPointer(), unread);
}

TVQ_HOT_PATH StackPacketPtr StackPacket::slice(const std::shared_ptr<ZTMemBlock>& block, uint32_t offset,
                                             uint32_t size) {
  if (!holdsRange(block.get(), offset, size)) return nullptr;
  StackPacketPtr packet = newPacket();
  if (packet) packet->setRange(block, offset, size);
  return packet;
}

TVQ_HOT_PATH ZTResult StackPacket::clone(std::shared_ptr<StackPacket>& out) const {
  out = newPacket(*this);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

TVQ_HOT_PATH ZTResult makePacket(std::shared_ptr<ZTMemBlock> payload, StackPacketPtr& out) {
  out = newPacket();
  if (!out) return ZTError::eNoMemory;
  out->setPayload(std::move(payload));
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult makePacket(std::shared_ptr<ZTMemBlock> window, std::shared_ptr<ZTMemBlock> payload, StackPacketPtr& out) {
  ZTResult result = makePacket(std::move(payload), out);
  if (result.isError()) return result;
  out->window().reset(std::shared_ptr<const ZTMemBlock>(std::move(window)));
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult appendPacket(std::shared_ptr<ZTMemBlock> payload, PacketList& list) {
  StackPacketPtr packet;
  ZTResult result = makePacket(std::move(payload), packet);
  if (result.isError()) return result;
  list.push_back(std::move(packet));
  return ZTError::eNoError;
}

ZTResult writePacketBytes(const StackPacket& packet, ZTMemWriter& writer) {
  ZTResult result = packet.hasContent() ? packet.serialize(writer) : ZTResult(ZTError::eNoError);
  if (!result.isError() && packet.payloadSize() > 0)
    result = writer.writeBytes(packet.payloadData(), packet.payloadSize());
  return result;
}

ZTResult packetBlock(const StackPacket& packet, std::shared_ptr<ZTMemBlock>& out) {
  if (!packet.hasContent()) {
    out = packet.payloadSize() > 0 ? packet.payload() : nullptr;
    return ZTError::eNoError;
  }
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTResult result = writePacketBytes(packet, writer);
  if (result.isError()) return result;
  out = std::move(block);
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult appendPayloads(ZTMemBlock* target, const PacketList& list) {
  if (list.empty()) return ZTError::eNoError;
  if (!target) return ZTError::ePreconditionFailed;
  uint64_t sum = 0;
  for (const auto& p : list)
    if (p) sum += p->payloadSize();
  const uint64_t start = target->size();
  if (start + sum > UINT32_MAX) return ZTError::eNoMemory;
  // An empty target is written in full below: it need not be zeroed first.
  ZTResultCode code = start == 0 ? target->resizeForOverwrite(static_cast<uint32_t>(sum))
                                 : target->resize(static_cast<uint32_t>(start + sum));
  if (code > ZTError::eNoError) return code;
  // The room is made: the bytes go straight in. A payload that is a range of the target itself
  // may have grown with it; one that no longer fits is refused, and the target is as it was.
  const uint32_t end = static_cast<uint32_t>(start + sum);
  uint32_t at = static_cast<uint32_t>(start);
  for (const auto& p : list) {
    if (!p) continue;
    const uint32_t n = p->payloadSize();
    if (n == 0) continue;
    if (n > end - at) {
      target->resize(static_cast<uint32_t>(start));
      return ZTError::eBadParameter;
    }
    std::memmove(target->data() + at, p->payloadData(), n);
    at += n;
  }
  return ZTError::eNoError;
}

size_t countPackets(const PacketList& list) {
  size_t n = 0;
  for (const auto& p : list)
    if (p) ++n;
  return n;
}

}  // namespace comm::stack
