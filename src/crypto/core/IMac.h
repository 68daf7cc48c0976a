// IMac makes message authentication codes, IMacVerifier checks them. Data is consumed from the
// reader; the MAC is appended at the writer. Data operations answer bare result codes.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResultCodes.h"

class ZTMemReader;
class ZTMemWriter;

class IMac {
 public:
  virtual ~IMac() = default;
  virtual ZTResultCode mac(ZTMemReader& data, ZTMemWriter& mac) = 0;
  virtual uint32_t keySizeBytes() const = 0;
  virtual uint32_t macSizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
};

class IMacVerifier {
 public:
  virtual ~IMacVerifier() = default;
  // eNoError when `expected` holds the data's MAC, eVerifyFailed (not logged) when it does not.
  virtual ZTResultCode verify(ZTMemReader& data, ZTMemReader& expected) = 0;
  virtual uint32_t keySizeBytes() const = 0;
  virtual uint32_t macSizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
};
