// IHash: a message digest. Data is consumed from the reader; the digest is appended at the writer.
// Data operations answer bare result codes and log the failures they answer.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResultCodes.h"

class ZTMemReader;
class ZTMemWriter;

class IHash {
 public:
  virtual ~IHash() = default;
  virtual ZTResultCode update(ZTMemReader& data) = 0;
  // update, then finish.
  virtual ZTResultCode hash(ZTMemReader& data, ZTMemWriter& digest) = 0;
  // Appends the digest of everything fed since the last finish and starts a new message.
  virtual ZTResultCode finish(ZTMemWriter& digest) = 0;
  virtual uint32_t hashSizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
};
