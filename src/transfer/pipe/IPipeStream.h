// IPipeStream: the reliable, ordered byte stream under a data pipe (the unicast data-portal
// stream in a session; an in-memory pair in tests). Each send is one packet to the partner.
#pragma once
#include <cstdint>

#include "runtime/core/ZTResult.h"

class IPipeStream {
 public:
  virtual ~IPipeStream() = default;
  virtual ZTResult joinChannel() = 0;
  virtual ZTResult leaveChannel() = 0;
  // Blocks while no send token is left; eBadStatus once closed.
  virtual ZTResult send(const uint8_t* bytes, int32_t length, int32_t timeoutMs, int32_t* sent) = 0;
  // Blocks until bytes are there; eBadStatus once closed.
  virtual ZTResult receive(uint8_t* buffer, int32_t capacity, int32_t timeoutMs, int32_t* received) = 0;
  virtual ZTResult flush() = 0;
  // Wakes every blocked send and receive for good.
  virtual void close() = 0;
};
