// PacketTrain: the fragments of a pull or the frames of a read carried through the layers as one
// object. The train holds its packets (one per user packet or read chunk, its loads) and one small
// descriptor per fragment or frame (a car): the header bytes the layers pushed on it, a sequence
// number, and its part of its load's payload block. A layer loops over the cars where it would
// loop over a list of packets, and no packet object is made per fragment.
//
// What a car puts on the wire, as the packet it stands for would: the bytes pushed on the car
// (last pushed first), then, for the car that carries its load's own headers (a whole packet or
// its first fragment), the load's pushed headers and unread window, then, for a received frame,
// its unread header bytes, then its payload. unpack() makes exactly those packets, for the
// targets that take only packets. A train belongs to one scheduling thread.
//
// A received frame cut by the end of its read has its payload in two parts: its car's range,
// then the car's tail at the start of the next read's range (another load). Only the unframer
// makes such cars; cars made for sending have no tail.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "comm/stack/StackPacket.h"
#include "runtime/core/HotPath.h"

namespace comm::stack {

class PacketTrain {
 public:
  // Header bytes a car keeps: the fixed headers of the layers under fragmentation need far less.
  static constexpr uint32_t kCarRoom = 32;
  static constexpr uint32_t kCarSlots = 8;

  struct Car {
    Car() = default;
    // A car with nothing pushed: its room is not cleared, only what it holds is ever read.
    Car(uint32_t load, uint32_t offset, uint32_t size, bool carriesHeaders)
        : load(load), offset(offset), size(size), carriesHeaders(carriesHeaders) {}
    Car(uint32_t load, uint32_t offset, uint32_t size, uint32_t windowOffset, uint32_t windowSize)
        : load(load), offset(offset), size(size), windowOffset(windowOffset), windowSize(windowSize) {}
    Car(uint32_t load, uint32_t offset, uint32_t size, uint32_t windowOffset, uint32_t windowSize,
        const uint8_t* windowData)
        : load(load), offset(offset), size(size), windowOffset(windowOffset), windowSize(windowSize),
          windowData(windowData) {}
    uint32_t load = 0;    // index of its packet among the loads
    uint32_t offset = 0;  // payload: bytes [offset, offset + size) of the load's payload block
    uint32_t size = 0;
    // A received frame's unread header bytes, in the same block (none on the way down).
    uint32_t windowOffset = 0;
    uint32_t windowSize = 0;
    // The rest of a cut frame's payload: the first tailSize bytes of load tailLoad's payload.
    uint32_t tailLoad = 0;
    uint32_t tailSize = 0;
    // Where the unread header bytes start, for a received frame (set by addFrameAt, moved on
    // with windowOffset; null on the way down): every layer above reads its header there,
    // without going through the load. Its payload follows them.
    const uint8_t* windowData = nullptr;
    uint16_t seq = 0;            // free for the layer that numbers cars
    bool carriesHeaders = false;  // the load's own headers and window go with this car
    uint8_t start = kCarRoom;     // pushed bytes are room[start, kCarRoom), last pushed first
    uint8_t count = 0;
    uint8_t lengths[kCarSlots];
    uint8_t room[kCarRoom];
  };

  PacketTrain() = default;
  PacketTrain(const PacketTrain&) = delete;
  PacketTrain& operator=(const PacketTrain&) = delete;
  PacketTrain(PacketTrain&&) noexcept = default;
  PacketTrain& operator=(PacketTrain&&) noexcept = default;

  size_t size() const { return cars_.size(); }
  bool empty() const { return cars_.empty(); }
  Car& car(size_t i) { return cars_[i]; }
  const Car& car(size_t i) const { return cars_[i]; }
  size_t loadCount() const { return loads_.size(); }
  const StackPacketPtr& load(size_t i) const { return loads_[i]; }
  size_t capacity() const { return cars_.capacity(); }
  void reserve(size_t cars) {
    cars_.reserve(cars);
    loads_.reserve(cars);
  }
  void swap(PacketTrain& other) noexcept {
    cars_.swap(other.cars_);
    loads_.swap(other.loads_);
  }
  // Empties the train, keeping its room.
  void clear() {
    cars_.clear();
    loads_.clear();
  }
  // Keeps the first `n` cars; their loads stay until the train is cleared.
  void truncate(size_t n) {
    if (n < cars_.size()) cars_.resize(n);
  }

  // A packet as a load; its index, or -1 without memory (or for a null packet). In line: every
  // read and every pulled packet is one.
  int32_t addLoad(StackPacketPtr packet) {
    if (!packet || loads_.size() >= INT32_MAX || !roomFor(loads_)) return -1;
    loads_.push_back(std::move(packet));
    return static_cast<int32_t>(loads_.size() - 1);
  }
  // A car over bytes [offset, offset + size) of the load's payload block: 2005 for a range
  // outside the block or an unknown load, 2004 without memory.
  ZTResultCode addCar(uint32_t load, uint32_t offset, uint32_t size, bool carriesHeaders);
  // A received frame: its header bytes and its payload, both in the load's payload block (in
  // line: the unframer adds every frame of a read this way).
  ZTResultCode addFrame(uint32_t load, uint32_t windowOffset, uint32_t windowSize, uint32_t offset, uint32_t size) {
    const ZTMemBlock* block = blockOf(load);
    if (!holds(block, windowOffset, windowSize) || !holds(block, offset, size)) return ZTError::eBadParameter;
    return addFrameInBlock(load, windowOffset, windowSize, offset, size);
  }
  // The same for a frame whose bytes lie in the load's block by construction (a frame the
  // unframer found whole in its read): only the room is checked.
  ZTResultCode addFrameInBlock(uint32_t load, uint32_t windowOffset, uint32_t windowSize, uint32_t offset,
                               uint32_t size) {
    return addFrameAt(load, loads_[load]->payloadBlock()->data(), windowOffset, windowSize, offset, size);
  }
  // The same where the caller has the load's block at hand: `blockData` is its data().
  ZTResultCode addFrameAt(uint32_t load, const uint8_t* blockData, uint32_t windowOffset, uint32_t windowSize,
                          uint32_t offset, uint32_t size) {
    if (!roomFor(cars_)) return ZTError::eNoMemory;
    cars_.emplace_back(load, offset, size, windowOffset, windowSize, blockData + windowOffset);
    return ZTError::eNoError;
  }
  // A received frame cut by the end of its read: its header bytes and the first part of its
  // payload in the load's block, the rest the first `tailSize` bytes of load `tailLoad`'s payload
  // (both lying there by construction); only the room is checked.
  ZTResultCode addCutFrame(uint32_t load, uint32_t windowOffset, uint32_t windowSize, uint32_t offset, uint32_t size,
                           uint32_t tailLoad, uint32_t tailSize) {
    const ZTResultCode code = addFrameInBlock(load, windowOffset, windowSize, offset, size);
    if (code > ZTError::eNoError) return code;
    cars_.back().tailLoad = tailLoad;
    cars_.back().tailSize = tailSize;
    return code;
  }
  // Room for `cars` more cars and `loads` more loads; false without memory. In line while the
  // room is there, as it nearly always is.
  bool reserveMore(size_t cars, size_t loads) {
    if (cars_.capacity() - cars_.size() >= cars && loads_.capacity() - loads_.size() >= loads) return true;
    return growBy(cars, loads);
  }
  // A car over bytes of a load's payload block that lie in it by construction (a part of the
  // load's own payload range): nothing is checked. In line, after reserveMore.
  void addPiece(uint32_t load, uint32_t offset, uint32_t size, bool carriesHeaders) {
    cars_.emplace_back(load, offset, size, carriesHeaders);
  }
  // The same with a first header pushed on the new car, as pushFixed would (a car just made has
  // all its room).
  template <class Header>
  void addPiece(uint32_t load, uint32_t offset, uint32_t size, bool carriesHeaders, const Header& header) {
    constexpr uint32_t fixed = Header::kFixedSize;
    static_assert(fixed > 0 && fixed <= PacketHeader::kMaxFixedHeader && fixed <= kCarRoom);
    Car& c = cars_.emplace_back(load, offset, size, carriesHeaders);
    c.start = static_cast<uint8_t>(kCarRoom - fixed);
    header.Header::writeFixed(c.room + c.start);
    c.lengths[0] = static_cast<uint8_t>(fixed);
    c.count = 1;
  }
  // A packet as it is: one load and one car carrying its headers over its payload.
  ZTResultCode append(StackPacketPtr packet);
  // Moves the other train's loads and cars behind this one's, leaving it empty; 2005 for itself.
  ZTResultCode append(PacketTrain& other);
  // A copy of `count` cars of another train from car `first` on, with references to their loads
  // (one per run of cars on the same load); 2005 for itself or a range outside it, 2004 without
  // memory (nothing is then added).
  ZTResultCode appendCars(const PacketTrain& other, size_t first, size_t count);
  // The same, moving into this train each load that no car of the other outside the range uses
  // (its place there is left empty), so a car handed down whole costs no counted reference. The
  // other train's cars of one load must lie next to each other, as addLoad and its cars, append,
  // appendCars, moveCars and truncate make them.
  ZTResultCode moveCars(PacketTrain& other, size_t first, size_t count);
  // A copy of the other train's car `i` with a reference to its load, shared with the car before
  // it here when that one lies on the same load (as a series' fragments from one read do); 2004
  // without memory (nothing is then added).
  ZTResultCode keepCar(const PacketTrain& other, size_t i);
  // A kept car (one made for sending, without a tail) over its load, as it was when kept; 2004
  // without memory.
  ZTResultCode appendCar(const StackPacketPtr& load, const Car& car);

  // The car's header pushed into its room (Header::kFixedSize bytes, as StackPacket::pushFixed);
  // 2004 when the room is full.
  template <class Header>
  ZTResultCode pushFixed(size_t i, const Header& header);
  // The last pushed header of the car, which must be exactly the parser's size (2017 otherwise,
  // and it stays), or else from its window, consuming the bytes; 2014 with too few bytes. A car's
  // load headers are not read through the car.
  template <class Header>
  ZTResultCode popFixed(size_t i, Header& parser);
  // The same without removing or consuming anything.
  template <class Header>
  ZTResultCode peekFixed(size_t i, Header& parser) const;

  // The bytes before the payload that the car's frame holds, and those bytes written at `out`
  // (in line: the framer asks for every car).
  uint32_t headerSize(size_t i) const {
    const Car& c = cars_[i];
    uint32_t size = kCarRoom - c.start + c.windowSize;
    if (c.carriesHeaders) size += loads_[c.load]->serializedSize();
    return size;
  }
  TVQ_INLINE void writeHeaders(size_t i, uint8_t* out) const {
    const Car& c = cars_[i];
    const uint32_t pushed = kCarRoom - c.start;
    copyPushed(out, c.room + c.start, pushed);
    out += pushed;
    if (c.carriesHeaders) {
      const StackPacket& load = *loads_[c.load];
      load.serializeTo(out);
      out += load.serializedSize();
    }
    if (c.windowSize > 0) std::memcpy(out, loads_[c.load]->payloadBlock()->data() + c.windowOffset, c.windowSize);
  }
  const uint8_t* payloadData(size_t i) const {
    const Car& c = cars_[i];
    return loads_[c.load]->payloadBlock()->data() + c.offset;
  }
  // The same for a car going up: a received frame's payload lies right after its unread header
  // bytes, so it is found without going through the load.
  const uint8_t* receivedPayloadData(size_t i) const {
    const Car& c = cars_[i];
    return c.windowData ? c.windowData + c.windowSize : payloadData(i);
  }
  // The payload's first part (all of it unless the car has a tail).
  uint32_t payloadSize(size_t i) const { return cars_[i].size; }
  const std::shared_ptr<ZTMemBlock>& payloadBlock(size_t i) const { return loads_[cars_[i].load]->payloadBlock(); }
  // A cut frame's tail: none for every other car.
  uint32_t tailSize(size_t i) const { return cars_[i].tailSize; }
  const uint8_t* tailData(size_t i) const { return loads_[cars_[i].tailLoad]->payloadData(); }
  const std::shared_ptr<ZTMemBlock>& tailBlock(size_t i) const { return loads_[cars_[i].tailLoad]->payloadBlock(); }

  // Every car as the packet it stands for, appended to `out` in order; the train is emptied. A
  // car that cannot be made (without memory) is left out and 2004 answered.
  ZTResultCode unpack(PacketList& out);
  // One car as the packet it stands for; 2004 without memory. A load that only this car uses
  // and nobody else holds is handed over, and the car is then spent.
  ZTResultCode packetOf(size_t i, StackPacketPtr& out);

 private:
  // Whether one more item fits without a reallocation that could fail (made here if needed).
  template <class List>
  static bool roomFor(List& list) {
    return list.size() < list.capacity() || grow(list);
  }
  template <class List>
  TVQ_COLD_PATH static bool grow(List& list) {
    try {
      list.reserve(list.empty() ? 4 : 2 * list.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // A car's pushed bytes (at most kCarRoom) in fixed-size moves that overlap, instead of a call.
  static void copyPushed(uint8_t* out, const uint8_t* from, uint32_t n) {
    static_assert(kCarRoom <= 32);
    if (n >= 16) {
      std::memcpy(out, from, 16);
      std::memcpy(out + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(out, from, 8);
      std::memcpy(out + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(out, from, 4);
      std::memcpy(out + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      out[0] = from[0];
      out[n / 2] = from[n / 2];
      out[n - 1] = from[n - 1];
    }
  }
  bool growBy(size_t cars, size_t loads);
  // The payload block of a load, if its range check can be made.
  const ZTMemBlock* blockOf(uint32_t load) const {
    return load < loads_.size() ? loads_[load]->payloadBlock().get() : nullptr;
  }
  static bool holds(const ZTMemBlock* block, uint32_t offset, uint32_t size) {
    return block && offset <= block->size() && size <= block->size() - offset;
  }
  // A received frame's car (carrying no load headers) as its packet.
  ZTResultCode frameOf(const Car& c, StackPacketPtr& out) const;
  TVQ_COLD_PATH ZTResultCode cutFrameOf(const Car& c, StackPacketPtr& out) const;
  // `lastFirst`: the cars after this one are unpacked already.
  TVQ_COLD_PATH ZTResultCode unpackCar(size_t i, StackPacketPtr& out, bool lastFirst);
  // Whether car `j` lies on the load, or has its tail there.
  bool uses(size_t j, uint32_t load) const;
  bool usedBefore(size_t i) const;
  bool usedAfter(size_t i) const;
  template <class Header>
  ZTResultCode readPushed(const Car& c, Header& parser) const;
  template <class Header>
  ZTResultCode readWindow(const Car& c, Header& parser) const;

  std::vector<Car> cars_;
  PacketList loads_;
};

template <class Header>
TVQ_HOT_PATH inline ZTResultCode PacketTrain::pushFixed(size_t i, const Header& header) {
  constexpr uint32_t fixed = Header::kFixedSize;
  static_assert(fixed > 0 && fixed <= PacketHeader::kMaxFixedHeader && fixed <= kCarRoom);
  Car& c = cars_[i];
  if (c.count >= kCarSlots || fixed > c.start) return ZTError::eNoMemory;
  c.start = static_cast<uint8_t>(c.start - fixed);
  header.Header::writeFixed(c.room + c.start);
  c.lengths[c.count++] = static_cast<uint8_t>(fixed);
  return ZTError::eNoError;
}

template <class Header>
inline ZTResultCode PacketTrain::readPushed(const Car& c, Header& parser) const {
  if (c.lengths[c.count - 1] != Header::kFixedSize) return ZTError::eBadFormat;
  parser.Header::readFixed(c.room + c.start, Header::kFixedSize);
  return ZTError::eNoError;
}

template <class Header>
inline ZTResultCode PacketTrain::readWindow(const Car& c, Header& parser) const {
  if (c.windowSize < Header::kFixedSize) return ZTError::eEnd;
  const uint8_t* at = c.windowData ? c.windowData : loads_[c.load]->payloadBlock()->data() + c.windowOffset;
  parser.Header::readFixed(at, c.windowSize);
  return ZTError::eNoError;
}

template <class Header>
TVQ_HOT_PATH inline ZTResultCode PacketTrain::popFixed(size_t i, Header& parser) {
  Car& c = cars_[i];
  if (c.count > 0) {
    const ZTResultCode code = readPushed(c, parser);
    if (code > ZTError::eNoError) return code;
    c.start = static_cast<uint8_t>(c.start + Header::kFixedSize);
    --c.count;
    return code;
  }
  const ZTResultCode code = readWindow(c, parser);
  if (code > ZTError::eNoError) return code;
  c.windowOffset += Header::kFixedSize;
  c.windowSize -= Header::kFixedSize;
  if (c.windowData) c.windowData += Header::kFixedSize;
  return code;
}

template <class Header>
TVQ_HOT_PATH inline ZTResultCode PacketTrain::peekFixed(size_t i, Header& parser) const {
  const Car& c = cars_[i];
  return c.count > 0 ? readPushed(c, parser) : readWindow(c, parser);
}

}  // namespace comm::stack
