/*
 * Keeps sent packets in a ring until they are acknowledged. Their numbers are consecutive, so an
 * entry's position is its distance from base_, the oldest number. New entries join at the end, an
 * acknowledgement frees a run from the front, and cursor_ marks the next one to resend, or kNoSeq
 * when there is none.
 */
#include "comm/transport/SequenceWindow.h"

#include <new>

#include "runtime/core/HotPath.h"

namespace comm::transport {

TVQ_HOT_PATH int32_t RetransmitBuffer::index(int32_t s) const {
  if (count_ == 0 || s == kNoSeq || base_ == kNoSeq) return -1;
  const int32_t d = seqDistance(s, base_);
  return d < static_cast<int32_t>(count_) ? d : -1;
}

ZTResult RetransmitBuffer::grow() {
  try {
    // Sizes run 16, 32, 64 and so on, because mask_ works only for powers of two. Allocating
    // before any entry moves leaves the ring intact on failure.
    std::vector<Entry> grown(ring_.empty() ? 16 : 2 * ring_.size());
    for (size_t i = 0; i < count_; ++i) {
      Entry& from = at(i);
      grown[i].sent = from.sent;
      grown[i].packet = std::move(from.packet);
      grown[i].load = from.load;
      grown[i].owner = std::move(from.owner);
      grown[i].car = from.car;
    }
    ring_.swap(grown);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  capacity_ = ring_.size();
  mask_ = capacity_ - 1;
  head_ = 0;
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResult RetransmitBuffer::add(int32_t s, uint64_t now, const stack::StackPacket& packet) {
  if (count_ == capacity_) {
    ZTResult result = grow();
    if (result.isError()) return result;
  }
  Entry& entry = at(count_);
  try {
    entry.packet = std::make_unique<stack::StackPacket>(packet);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  entry.load = nullptr;
  entry.sent = now;
  // The number is stored only for the first entry; later ones are placed by position, so callers
  // must add them in sequence without gaps.
  if (count_ == 0) base_ = cursor_ = s;
  ++count_;
  return ZTError::eNoError;
}

TVQ_HOT_PATH void RetransmitBuffer::acknowledge(int32_t a, uint64_t now, stats::Histogram& rtts) {
  if (!covers(a)) return;
  const size_t n = static_cast<size_t>(seqDistance(a, base_)) + 1;
  // Only the oldest entry is timed, rounded to the nearest millisecond: 2,600 microseconds count
  // as 3.
  rtts.add(static_cast<int64_t>((now - at(0).sent + 500) / 1000));
  const int32_t cursorAt = index(cursor_);
  // A cursor inside the freed run skips past it: with base 5 and cursor 6, acknowledging 7 moves
  // it to 8.
  if (cursorAt >= 0 && cursorAt <= index(a)) cursor_ = seqNext(a);
  base_ = seqNext(a);
  for (size_t i = 0; i < n; ++i) {
    at(i).packet.reset();
    at(i).owner.reset();
  }
  head_ = (head_ + n) & mask_;
  count_ -= n;
  if (count_ == 0) base_ = cursor_ = kNoSeq;
}

ZTResult RetransmitBuffer::nextToResend(int32_t& s, const Entry*& entry) {
  const int32_t i = index(cursor_);
  if (i < 0) {
    cursor_ = kNoSeq;
    return ZTError::eEnd;
  }
  s = cursor_;
  entry = &at(static_cast<size_t>(i));
  // After the last entry the cursor becomes kNoSeq, which makes remaining() zero and lets the
  // stack leave retransmit mode.
  cursor_ = i + 1 == static_cast<int32_t>(count_) ? kNoSeq : seqNext(cursor_);
  return ZTError::eNoError;
}

const stack::StackPacketPtr& RetransmitBuffer::loadOf(const Entry& entry) const {
  // The holder is this entry or the first newer one over the same load: a borrowed load is
  // alive, so no other entry's load has its address.
  const size_t from = (static_cast<size_t>(&entry - ring_.data()) - head_) & mask_;
  for (size_t i = from; i < count_; ++i)
    if (at(i).owner.get() == entry.load) return at(i).owner;
  return entry.owner;
}

TVQ_HOT_PATH int32_t RetransmitBuffer::remaining() const {
  const int32_t i = index(cursor_);
  return i < 0 ? 0 : static_cast<int32_t>(count_) - i;
}

}  // namespace comm::transport
