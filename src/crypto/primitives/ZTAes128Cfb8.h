// AES-128 in 8-bit cipher feedback mode (the legacy cipher's mode) over the generic ciphers.
// The factories read the IV at the reader's position and leave the reader where it was.
#pragma once

#include <memory>

#include "crypto/core/ICipher.h"

class IKey;

class ZTAes128Cfb8Encryptor {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, std::shared_ptr<IEncryptor>& out,
                         bool padding);
  static uint32_t ivLength();
};

class ZTAes128Cfb8Decryptor {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, std::shared_ptr<IDecryptor>& out,
                         bool padding);
  static uint32_t ivLength();
};
