// ZTOpensslEncryptor and ZTOpensslDecryptor: IEncryptor and IDecryptor over one of the library's
// ciphers, bound to one key and one direction for life. Every call ends with the cipher's final
// step; for a cipher of block size 1 (a stream mode) that step yields nothing and keeps the
// state, so consecutive calls continue one stream.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "crypto/core/ICipher.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}
class IKey;
class ZTSymmetricKey;

// What both directions share.
class ZTOpensslCipher {
 public:
  ZTOpensslCipher(const ZTOpensslCipher&) = delete;
  ZTOpensslCipher& operator=(const ZTOpensslCipher&) = delete;

 protected:
  explicit ZTOpensslCipher(bool encrypting);
  ~ZTOpensslCipher();

  // The IV reader is read at its position and not advanced.
  ZTResult init(const std::shared_ptr<IKey>& key, ZTMemReader& iv, const EVP_CIPHER* cipher, bool padding);
  ZTResultCode transform(ZTMemReader& input, ZTMemWriter& output);
  ZTResult restart(ZTMemReader& iv);

  uint32_t keyLengthBytes_ = 0;
  uint32_t blockSizeBytes_ = 0;
  uint32_t _ivSizeBytes = 0;

 private:
  ZTResult checkIv(const ZTMemReader& iv) const;
  ZTResult start(const uint8_t* iv);

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  EVP_CIPHER_CTX* context_;
  const EVP_CIPHER* cipher_;
  bool padding_;
  std::shared_ptr<ZTSymmetricKey> key_;
  const bool encrypting_;
};

class ZTOpensslEncryptor : public IEncryptor, private ZTOpensslCipher {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, const EVP_CIPHER* cipher, bool padding,
                         std::shared_ptr<IEncryptor>& out);

  ZTOpensslEncryptor() : ZTOpensslCipher(true) {}
  ZTResultCode encrypt(ZTMemReader& input, ZTMemWriter& output) override { return transform(input, output); }
  ZTResult resetIv(ZTMemReader& iv) override { return restart(iv); }
  uint32_t keyLengthBytes() const override { return keyLengthBytes_; }
  uint32_t blockSizeBytes() const override { return blockSizeBytes_; }
  uint32_t ivSizeBytes() const override { return _ivSizeBytes; }
};

class ZTOpensslDecryptor : public IDecryptor, private ZTOpensslCipher {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, const EVP_CIPHER* cipher, bool padding,
                         std::shared_ptr<IDecryptor>& out);

  ZTOpensslDecryptor() : ZTOpensslCipher(false) {}
  ZTResultCode decrypt(ZTMemReader& input, ZTMemWriter& output) override { return transform(input, output); }
  ZTResult resetIv(ZTMemReader& iv) override { return restart(iv); }
  uint32_t keyLengthBytes() const override { return keyLengthBytes_; }
  uint32_t blockSizeBytes() const override { return blockSizeBytes_; }
  uint32_t ivSizeBytes() const override { return _ivSizeBytes; }
};
