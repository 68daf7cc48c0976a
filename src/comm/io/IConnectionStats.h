// What a buffered device tells the connection's statistics recorder: the recorder is opened while
// the device is attached and counts every read and write. The io factory makes one recorder per
// connection and hands the same one to the socket adaptor and its buffered device.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace comm::io {

class IConnectionStats {
 public:
  virtual bool isOpen() const = 0;
  virtual ~IConnectionStats() = default;
  // 2000 when already open; a failure leaves it closed.
  virtual ZTResult open() = 0;
  // Does nothing while closed.
  virtual void close() = 0;
  // Counted only while open.
  virtual void onRead(uint64_t bytes) = 0;
  virtual void onWrite(uint64_t bytes) = 0;
};

}  // namespace comm::io
