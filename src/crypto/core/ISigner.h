// ISigner and IVerifier: digital signatures. The data reader is consumed; the signature is
// appended at the writer (signing) or read from its reader without moving it (verifying). The
// data operations answer bare result codes and log their failures.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResultCodes.h"

class ZTMemReader;
class ZTMemWriter;

class ISigner {
 public:
  virtual ~ISigner() = default;
  virtual ZTResultCode sign(ZTMemReader& data, ZTMemWriter& signature) = 0;
  virtual uint32_t keySizeBytes() const = 0;
  virtual uint32_t signatureSizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
};

class IVerifier {
 public:
  virtual ~IVerifier() = default;
  // eNoError for a good signature, ZTSecurityError::eIntegrityFailed for a wrong one.
  virtual ZTResultCode verify(ZTMemReader& data, ZTMemReader& signature) = 0;
  virtual uint32_t keySizeBytes() const = 0;
  virtual uint32_t signatureSizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
};
