// ZTSymmetricKey: secret key bytes, held in a secure block (wiped before its storage goes back).
// The ciphers, MACs and key wrappers read the bytes directly. No length is checked here: an
// empty key can be made, and the users of a key check the length they need.
#pragma once

#include <memory>

#include "crypto/core/IKey.h"
#include "runtime/core/ZTMemBlock.h"

class ZTMemReader;

class ZTSymmetricKey : public IKey {
 public:
  // A key without bytes.
  static ZTResult create(std::shared_ptr<ZTSymmetricKey>& out);
  // The next `count` bytes of the reader, which advances; eEnd when fewer are there.
  static ZTResult create(ZTMemReader& reader, uint32_t count, std::shared_ptr<ZTSymmetricKey>& out);
  // All bytes left in the reader.
  static ZTResult create(ZTMemReader& reader, std::shared_ptr<ZTSymmetricKey>& out);
  static ZTResult create(const ZTMemBlock& block, std::shared_ptr<ZTSymmetricKey>& out);

  // The symmetric key behind `key` when it is one of exactly `length` bytes; otherwise the
  // parameter-check failure that names what is wrong (type first, then size).
  static ZTResult forCipher(const std::shared_ptr<IKey>& key, uint32_t length, std::shared_ptr<ZTSymmetricKey>& out);

  ZTSymmetricKey();
  int32_t type() const override { return eSymmetric; }
  uint32_t sizeBytes() const override { return bytes_.size(); }
  const ZTMemBlock& bytes() const { return bytes_; }

 private:
  ZTMemBlock bytes_;
};
