// IWriteChannel: the sending side of a recordable channel, as a channels manager hands it out.
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"

class IWriteChannel {
 public:
  virtual ~IWriteChannel() = default;
  virtual int32_t getChannelNumber() = 0;
  // Stores one message; the channel publishes it shortly after. 2015 for a message larger than
  // the channel's byte budget.
  virtual ZTResult send(const ZTContainer& message) = 0;
};
