#include "comm/stack/PacketTrain.h"

#include <cstring>
#include <new>
#include <utility>

namespace comm::stack {

bool PacketTrain::growBy(size_t cars, size_t loads) {
  try {
    cars_.reserve(cars_.size() + cars);
    loads_.reserve(loads_.size() + loads);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::addCar(uint32_t load, uint32_t offset, uint32_t size, bool carriesHeaders) {
  if (!holds(blockOf(load), offset, size)) return ZTError::eBadParameter;
  try {
    cars_.emplace_back(load, offset, size, carriesHeaders);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::append(StackPacketPtr packet) {
  if (!packet) return ZTError::eBadParameter;
  // A packet without payload is given an empty block of its own, so that every car has a block.
  if (!packet->payloadBlock()) {
    std::shared_ptr<ZTMemBlock> empty(new (std::nothrow) ZTMemBlock());
    if (!empty) return ZTError::eNoMemory;
    packet->setPayload(std::move(empty));
  }
  if (loads_.size() >= INT32_MAX) return ZTError::eNoMemory;
  // A packet's own range lies in its block: no check is needed.
  try {
    cars_.emplace_back(static_cast<uint32_t>(loads_.size()), packet->payloadOffset(), packet->payloadSize(), true);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  try {
    loads_.push_back(std::move(packet));
  } catch (const std::bad_alloc&) {
    cars_.pop_back();
    return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

ZTResultCode PacketTrain::append(PacketTrain& other) {
  if (&other == this) return ZTError::eBadParameter;
  const uint32_t base = static_cast<uint32_t>(loads_.size());
  try {
    loads_.reserve(loads_.size() + other.loads_.size());
    cars_.reserve(cars_.size() + other.cars_.size());
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  for (auto& load : other.loads_) loads_.push_back(std::move(load));
  for (Car c : other.cars_) {
    c.load += base;
    c.tailLoad += base;
    cars_.push_back(c);
  }
  other.clear();
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::appendCars(const PacketTrain& other, size_t first, size_t count) {
  if (&other == this || first > other.cars_.size() || count > other.cars_.size() - first)
    return ZTError::eBadParameter;
  const size_t cars = cars_.size();
  const size_t loads = loads_.size();
  try {
    cars_.reserve(cars + count);
    uint32_t from = UINT32_MAX;
    for (size_t i = first; i < first + count; ++i) {
      Car c = other.cars_[i];
      if (c.load != from) {
        from = c.load;
        loads_.push_back(other.loads_[from]);
      }
      c.load = static_cast<uint32_t>(loads_.size() - 1);
      // A cut frame's tail lies in the next read, where the cars after it go on.
      if (c.tailSize > 0) {
        from = c.tailLoad;
        loads_.push_back(other.loads_[from]);
        c.tailLoad = static_cast<uint32_t>(loads_.size() - 1);
      }
      cars_.push_back(c);
    }
  } catch (const std::bad_alloc&) {
    cars_.resize(cars);
    loads_.resize(loads);
    return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::moveCars(PacketTrain& other, size_t first, size_t count) {
  if (&other == this || first > other.cars_.size() || count > other.cars_.size() - first)
    return ZTError::eBadParameter;
  if (count == 0) return ZTError::eNoError;
  const auto begin = other.cars_.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  // Received cars cut by their reads share their loads across runs: they are copied instead.
  for (auto it = begin; it != end; ++it)
    if (it->tailSize > 0) return appendCars(other, first, count);
  size_t runs = 1;
  for (auto it = begin + 1; it != end; ++it) runs += it->load != (it - 1)->load;
  // Room first, in one step each: once a load is moved the step cannot be undone.
  const size_t cars = cars_.size();
  const size_t loads = loads_.size();
  try {
    cars_.insert(cars_.end(), begin, end);
    loads_.resize(loads + runs);
  } catch (const std::bad_alloc&) {
    cars_.resize(cars);
    return ZTError::eNoMemory;
  }
  // Only the loads at the range's two ends can have cars outside it.
  const uint32_t before = first > 0 ? (begin - 1)->load : UINT32_MAX;
  const uint32_t after = end != other.cars_.end() ? end->load : UINT32_MAX;
  uint32_t from = UINT32_MAX;
  size_t next = loads;
  size_t at = loads;
  for (size_t i = cars; i < cars_.size(); ++i) {
    Car& c = cars_[i];
    if (c.load != from) {
      from = c.load;
      at = next++;
      StackPacketPtr& load = other.loads_[from];
      if (from == before || from == after)
        loads_[at] = load;
      else
        loads_[at] = std::move(load);
    }
    c.load = static_cast<uint32_t>(at);
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::keepCar(const PacketTrain& other, size_t i) {
  if (&other == this || i >= other.cars_.size()) return ZTError::eBadParameter;
  const Car& from = other.cars_[i];
  if (from.tailSize > 0) return appendCars(other, i, 1);
  const StackPacketPtr& load = other.loads_[from.load];
  const bool shared = !cars_.empty() && loads_[cars_.back().load] == load;
  if (!roomFor(cars_) || (!shared && !roomFor(loads_))) return ZTError::eNoMemory;
  const uint32_t at = shared ? cars_.back().load : static_cast<uint32_t>(loads_.size());
  if (!shared) loads_.push_back(load);
  // The car is copied once, straight into place.
  cars_.push_back(from);
  cars_.back().load = at;
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::appendCar(const StackPacketPtr& load, const Car& car) {
  const int32_t at = addLoad(load);
  if (at < 0) return ZTError::eNoMemory;
  try {
    cars_.push_back(car);
  } catch (const std::bad_alloc&) {
    loads_.pop_back();
    return ZTError::eNoMemory;
  }
  cars_.back().load = static_cast<uint32_t>(at);
  return ZTError::eNoError;
}

bool PacketTrain::uses(size_t j, uint32_t load) const {
  return cars_[j].load == load || (cars_[j].tailSize > 0 && cars_[j].tailLoad == load);
}

bool PacketTrain::usedBefore(size_t i) const {
  for (size_t j = 0; j < i; ++j)
    if (uses(j, cars_[i].load)) return true;
  return false;
}

bool PacketTrain::usedAfter(size_t i) const {
  for (size_t j = i + 1; j < cars_.size(); ++j)
    if (uses(j, cars_[i].load)) return true;
  return false;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::frameOf(const Car& c, StackPacketPtr& out) const {
  const std::shared_ptr<ZTMemBlock>& block = loads_[c.load]->payloadBlock();
  if (c.tailSize > 0) return cutFrameOf(c, out);
  // As the unframer makes them: a frame without payload has no payload block, and one that is
  // its whole block (a frame gathered without header bytes) has the block as its payload.
  if (c.size > 0 && (c.offset > 0 || c.size < block->size())) {
    out = StackPacket::slice(block, c.offset, c.size);
    if (!out) return ZTError::eNoMemory;
  } else if (makePacket(c.size > 0 ? block : nullptr, out).isError()) {
    return ZTError::eNoMemory;
  }
  if (c.windowSize > 0)
    out->window().reset(std::shared_ptr<const ZTMemBlock>(block), c.windowOffset, c.windowOffset + c.windowSize);
  return ZTError::eNoError;
}

ZTResultCode PacketTrain::cutFrameOf(const Car& c, StackPacketPtr& out) const {
  // The two parts are copied into a block of the payload's own, as the unframer gathers a frame
  // cut by its reads.
  const std::shared_ptr<ZTMemBlock>& block = loads_[c.load]->payloadBlock();
  std::shared_ptr<ZTMemBlock> payload(new (std::nothrow) ZTMemBlock());
  if (!payload || c.size > UINT32_MAX - c.tailSize ||
      payload->resizeForOverwrite(c.size + c.tailSize) != ZTError::eNoError)
    return ZTError::eNoMemory;
  if (c.size > 0) std::memcpy(payload->data(), block->data() + c.offset, c.size);
  std::memcpy(payload->data() + c.size, loads_[c.tailLoad]->payloadData(), c.tailSize);
  if (makePacket(std::move(payload), out).isError()) return ZTError::eNoMemory;
  if (c.windowSize > 0)
    out->window().reset(std::shared_ptr<const ZTMemBlock>(block), c.windowOffset, c.windowOffset + c.windowSize);
  return ZTError::eNoError;
}

TVQ_HOT_PATH ZTResultCode PacketTrain::packetOf(size_t i, StackPacketPtr& out) {
  const Car& c = cars_[i];
  if (!c.carriesHeaders && c.count == 0) return frameOf(c, out);
  return unpackCar(i, out, false);
}

ZTResultCode PacketTrain::unpackCar(size_t i, StackPacketPtr& out, bool lastFirst) {
  const Car& c = cars_[i];
  StackPacketPtr& load = loads_[c.load];
  const std::shared_ptr<ZTMemBlock> block = load->payloadBlock();
  if (!c.carriesHeaders) {
    const ZTResultCode code = frameOf(c, out);
    if (code > ZTError::eNoError) return code;
  } else if (load.use_count() == 1 && !usedBefore(i) && (lastFirst || !usedAfter(i))) {
    // No other car needs this load any more (cars unpacked last first, or no other uses it).
    out = std::move(load);
  } else if (load->clone(out).isError()) {
    return ZTError::eNoMemory;
  }
  if (c.carriesHeaders) {
    const ZTResultCode code = out->setPayloadRange(block, c.offset, c.size).getCode();
    if (code > ZTError::eNoError) return code;
  }
  // The car's bytes were pushed first to last from the end of its room towards its start.
  uint32_t at = kCarRoom;
  for (uint32_t n = 0; n < c.count; ++n) {
    at -= c.lengths[n];
    const ZTResultCode code = out->pushBytes(c.room + at, c.lengths[n]).getCode();
    if (code > ZTError::eNoError) return code;
  }
  return ZTError::eNoError;
}

ZTResultCode PacketTrain::unpack(PacketList& out) {
  const size_t first = out.size();
  ZTResultCode answer = ZTError::eNoError;
  try {
    out.resize(first + cars_.size());
  } catch (const std::bad_alloc&) {
    clear();
    return ZTError::eNoMemory;
  }
  for (size_t i = cars_.size(); i-- > 0;) {
    const ZTResultCode code = unpackCar(i, out[first + i], true);
    if (code > ZTError::eNoError) {
      out[first + i].reset();
      answer = code;
    }
  }
  clear();
  return answer;
}

}  // namespace comm::stack
