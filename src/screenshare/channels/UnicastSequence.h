// The sequence arithmetic of a unicast stream: numbers run from 0 to the capacity C and wrap;
// the window W, half the sequence space rounded down, bounds the packets in flight.
#pragma once

#include <cstdint>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

namespace unicast {

// Both channels of a stream are active for group 2.
inline constexpr int32_t kActiveGroup = 2;

inline uint32_t window(uint32_t capacity) { return static_cast<uint32_t>((uint64_t(capacity) + 1) / 2); }
inline uint32_t successor(uint32_t x, uint32_t capacity) { return x < capacity ? x + 1 : 0; }
// Whether b lies in [a, c) on the circle; empty when a == c.
inline bool inRange(uint32_t a, uint32_t b, uint32_t c) { return (a <= b && b < c) || (c < a && a <= b) || (b < c && c < a); }
// The first four bytes as a big-endian number; false for a shorter block.
inline bool readNumber(const ZTMemBlock& block, uint32_t& value) {
  if (block.size() < 4) return false;
  const uint8_t* b = block.data();
  value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  return true;
}

}  // namespace unicast

// The two channel numbers of a stream: the sender writes `data`, the receiver `acknowledgement`.
struct UnicastChannelPair {
  int32_t data = 0;
  int32_t acknowledgement = 0;
};

class IUnicastStreamRootListener {
 public:
  virtual ~IUnicastStreamRootListener() = default;
  // One acknowledgement released `count` data packets: that much room came back.
  virtual void packetsAcknowledged(int32_t count) = 0;
};

class IUnicastStreamLeafListener {
 public:
  virtual ~IUnicastStreamLeafListener() = default;
  // One payload, in sequence order, positioned at its start.
  virtual void packetReceived(int32_t sender, const ZTMemBlockPtr& payload) = 0;
};
