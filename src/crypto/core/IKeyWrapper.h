// IKeyWrapper and IKeyUnwrapper: protect a key (or key-sized data) under another key. Wrapped
// bytes are appended at the writer; the data reader is consumed.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class ZTMemReader;
class ZTMemWriter;

class IKeyWrapper {
 public:
  virtual ~IKeyWrapper() = default;
  virtual ZTResult wrap(ZTMemReader& data, ZTMemWriter& wrapped) = 0;
  virtual ZTResult wrapKey(const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) = 0;
  virtual uint32_t keySizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
  virtual uint32_t ivSizeBytes() const = 0;
};

class IKeyUnwrapper {
 public:
  virtual ~IKeyUnwrapper() = default;
  // The writer's block is marked secure: it receives key material.
  virtual ZTResult unwrap(ZTMemReader& wrapped, ZTMemWriter& data) = 0;
  virtual ZTResult unwrapKey(ZTMemReader& wrapped, std::shared_ptr<IKey>& key) = 0;
  virtual uint32_t keySizeBytes() const = 0;
  virtual uint32_t blockSizeBytes() const = 0;
  virtual uint32_t ivSizeBytes() const = 0;
};
