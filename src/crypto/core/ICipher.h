// IEncryptor and IDecryptor: symmetric ciphers. Input is consumed from the reader, output is
// appended at the writer; the data operations answer bare result codes and log their failures.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTMemReader;
class ZTMemWriter;

class IEncryptor {
 public:
  virtual ~IEncryptor() = default;
  virtual ZTResultCode encrypt(ZTMemReader& input, ZTMemWriter& output) = 0;
  // Restarts the cipher with a new IV (the key stays).
  virtual ZTResult resetIv(ZTMemReader& iv) = 0;
  virtual uint32_t keyLengthBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
  virtual uint32_t ivSizeBytes() const = 0;
};

class IDecryptor {
 public:
  virtual ~IDecryptor() = default;
  virtual ZTResultCode decrypt(ZTMemReader& input, ZTMemWriter& output) = 0;
  virtual ZTResult resetIv(ZTMemReader& iv) = 0;
  virtual uint32_t keyLengthBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
  virtual uint32_t ivSizeBytes() const = 0;
};
