// The sequence arithmetic of the retransmission layer, its windows and its buffer of packets sent
// and not yet acknowledged.
//
// Sequence numbers are 15-bit (0 to 32,767) and all arithmetic on them is modulo 32,768.
// kNoSeq (0xFFFF) is kept outside that range: it marks an acknowledgement-only packet on the
// wire, and an empty buffer or a retransmit cursor with nothing to send here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/stack/PacketTrain.h"
#include "comm/stack/StackPacket.h"
#include "comm/stats/Histogram.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

inline constexpr int32_t kSeqModulus = 32768;
inline constexpr int32_t kNoSeq = 0xFFFF;

inline int32_t seqNext(int32_t s) { return s == kSeqModulus - 1 ? 0 : s + 1; }
inline int32_t seqDistance(int32_t a, int32_t b) { return a >= b ? a - b : a - b + kSeqModulus; }
inline int32_t seqSum(int32_t a, int32_t b) { return (a + b) % kSeqModulus; }
// Cyclic and inclusive.
inline bool seqInRange(int32_t v, int32_t lo, int32_t hi) {
  return lo <= hi ? (lo <= v && v <= hi) : (v >= lo || v <= hi);
}

struct SequenceWindow {
  int32_t low = 0;
  int32_t high = 0;
  int32_t cursor = 0;
  int32_t capacity = 0;

  int32_t size() const { return seqDistance(high, low); }
  void advance() {
    if (size() >= capacity) low = seqNext(low);
    high = seqNext(high);
  }
  bool hasRoom() const { return size() < capacity || seqDistance(high, cursor) < capacity; }
};

// The entries are kept by value in a ring that grows by doubling and is then reused: keeping a
// car of a train costs a copy of the car and no allocation of its own; a sent packet (lists, not
// trains) is copied to the heap, so that an entry stays small: the ring is walked on every car
// sent and acknowledged, and a packet object in each entry made it more than twice as large.
// Cars kept one after another over the same load (the fragments of one packet) share one counted
// reference to it: the newest of them holds it and the older ones borrow the load, which stays
// alive because entries are dropped oldest first.
class RetransmitBuffer {
 public:
  struct Entry {
    uint64_t sent = 0;  // microseconds of the comm clock
    std::unique_ptr<stack::StackPacket> packet;
    // Without a packet: the car as it was sent, over this load; `owner` holds the load unless a
    // newer entry over the same load does.
    stack::StackPacket* load = nullptr;
    stack::StackPacketPtr owner;
    stack::PacketTrain::Car car;
  };

  size_t size() const { return count_; }
  int32_t base() const { return base_; }
  int32_t cursor() const { return cursor_; }
  // Position of a sequence number among the entries, or -1.
  int32_t index(int32_t s) const;
  // Keeps a copy of the packet as entry `s`; 2004 without memory (the buffer is then unchanged).
  ZTResult add(int32_t s, uint64_t now, const stack::StackPacket& packet);
  // Keeps the car and a reference to its load as entry `s`; 2004 without memory (in line: every
  // car sent is kept).
  ZTResultCode add(int32_t s, uint64_t now, const stack::StackPacketPtr& load, const stack::PacketTrain::Car& car) {
    if (count_ == capacity_ && grow().isError()) return ZTError::eNoMemory;
    if (count_ == 0) base_ = cursor_ = s;
    keep(at(count_), count_ > 0 ? &at(count_ - 1) : nullptr, now, load, car);
    ++count_;
    return ZTError::eNoError;
  }
  // Room for `n` more entries; false without memory (the buffer is then unchanged).
  bool reserveMore(size_t n) {
    while (capacity_ - count_ < n)
      if (grow().isError()) return false;
    return true;
  }
  // As add for `n` cars of a train from car `from` on, numbered from `s`, once reserveMore has
  // made their room.
  void addCars(int32_t s, uint64_t now, const stack::PacketTrain& train, size_t from, size_t n) {
    if (n == 0) return;
    if (count_ == 0) base_ = cursor_ = s;
    Entry* before = count_ > 0 ? &at(count_ - 1) : nullptr;
    for (size_t j = 0; j < n; ++j) {
      Entry& entry = at(count_ + j);
      const stack::PacketTrain::Car& car = train.car(from + j);
      keep(entry, before, now, train.load(car.load), car);
      before = &entry;
    }
    count_ += n;
  }
  // Drops the entries up to and including `a`, taking a round-trip sample (milliseconds) from the
  // oldest of them into `rtts`.
  void acknowledge(int32_t a, uint64_t now, stats::Histogram& rtts);
  // Whether acknowledging `a` would drop any entry (the same acknowledgement comes on every
  // packet until a newer one).
  bool covers(int32_t a) const {
    return count_ > 0 && count_ >= static_cast<size_t>(seqDistance(a, base_)) + 1;
  }
  // 2014 with nothing to send again. The entry stays the buffer's: callers send a copy of it.
  ZTResult nextToResend(int32_t& s, const Entry*& entry);
  // The counted reference to a kept car's load (held by the entry or by a newer one); only for
  // an entry of this buffer without a packet.
  const stack::StackPacketPtr& loadOf(const Entry& entry) const;
  // Everything unacknowledged is to be sent again, oldest first.
  void rewind() { cursor_ = count_ == 0 ? kNoSeq : base_; }
  int32_t remaining() const;

 private:
  // The ring's size less one, kept: an entry's size is no power of two, so asking the ring for
  // its size divides.
  Entry& at(size_t i) { return ring_[(head_ + i) & mask_]; }
  // A car kept in `entry`, after the newest entry `before` (if any). A slot past the newest
  // entry holds nothing (acknowledge clears what it drops, a grown ring starts clear), so it is
  // only written: a slot out of the cache then costs stores the core need not wait for, where
  // reading what it held first stalled on every car.
  static void keep(Entry& entry, Entry* before, uint64_t now, const stack::StackPacketPtr& load,
                   const stack::PacketTrain::Car& car) {
    // The reference moves on from the entry before when that one holds the same load.
    if (before && before->owner == load)
      std::construct_at(&entry.owner, std::move(before->owner));
    else
      std::construct_at(&entry.owner, load);
    entry.load = load.get();
    entry.car = car;
    entry.sent = now;
  }
  const Entry& at(size_t i) const { return ring_[(head_ + i) & mask_]; }
  __attribute__((noinline)) ZTResult grow();

  std::vector<Entry> ring_;  // a power of two in size, or empty
  size_t mask_ = 0;
  size_t capacity_ = 0;  // the ring's size
  size_t head_ = 0;
  size_t count_ = 0;
  int32_t base_ = kNoSeq;
  int32_t cursor_ = kNoSeq;
};

}  // namespace comm::transport
