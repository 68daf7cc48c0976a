// AES-128 in the runtime's own counter mode, a wire format both ends of a session must share:
// the 16-byte counter starts at the IV and is incremented as one 128-bit big-endian number
// (all FF wraps to all 00) before each block is encrypted, so keystream block k is
// AES(key, IV + k), k counting from 1; the IV itself is never encrypted. Keystream and position
// carry over between calls, so a message split over several calls gives the same bytes as one
// call. Encrypting and decrypting are the same transform.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "crypto/core/ICipher.h"
#include "runtime/core/ZTMemBlock.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}
class IKey;

class ZTAes128QelCtrImpl : public IEncryptor, public IDecryptor {
 public:
  static constexpr uint32_t kKeyLengthBytes = 16;
  static constexpr uint32_t kIvSizeBytes = 16;

  ZTAes128QelCtrImpl();
  ~ZTAes128QelCtrImpl() override;
  ZTAes128QelCtrImpl(const ZTAes128QelCtrImpl&) = delete;
  ZTAes128QelCtrImpl& operator=(const ZTAes128QelCtrImpl&) = delete;

  // Reads the IV (the reader advances past it) and keys the block cipher; the key is not kept.
  ZTResult init(const std::shared_ptr<IKey>& key, ZTMemReader& iv);

  ZTResultCode encrypt(ZTMemReader& input, ZTMemWriter& output) override { return transform(input, output); }
  ZTResultCode decrypt(ZTMemReader& input, ZTMemWriter& output) override { return transform(input, output); }
  // Restarts the keystream at a new IV (the reader advances); the key schedule stays.
  ZTResult resetIv(ZTMemReader& iv) override;
  uint32_t keyLengthBytes() const override { return kKeyLengthBytes; }
  uint32_t blockSizeBytes() const override { return 1; }
  uint32_t ivSizeBytes() const override { return kIvSizeBytes; }

 private:
  ZTResultCode transform(ZTMemReader& input, ZTMemWriter& output);
  ZTResult checkIv(const ZTMemReader& iv) const;
  ZTResult loadIv(ZTMemReader& iv);
  // Steps the counter and encrypts it into the keystream block.
  ZTResult refill();

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  ZTMemBlock counter_;
  ZTMemBlock keystream_;
  uint32_t position_;  // next unused keystream byte; 16 = used up
  EVP_CIPHER_CTX* context_;
};

class ZTAes128QelCtrEncryptor : public IEncryptor {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, std::shared_ptr<IEncryptor>& out);
  static uint32_t ivLength() { return ZTAes128QelCtrImpl::kIvSizeBytes; }
  // The key length of the block cipher, for sizing content keys.
  static uint32_t keyLength();

  explicit ZTAes128QelCtrEncryptor(std::shared_ptr<IEncryptor> impl) : impl_(std::move(impl)) {}
  ZTResultCode encrypt(ZTMemReader& input, ZTMemWriter& output) override { return impl_->encrypt(input, output); }
  ZTResult resetIv(ZTMemReader& iv) override;
  uint32_t keyLengthBytes() const override { return impl_->keyLengthBytes(); }
  uint32_t blockSizeBytes() const override { return impl_->blockSizeBytes(); }
  uint32_t ivSizeBytes() const override { return impl_->ivSizeBytes(); }

 private:
  std::shared_ptr<IEncryptor> impl_;
};

class ZTAes128QelCtrDecryptor : public IDecryptor {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, std::shared_ptr<IDecryptor>& out);

  explicit ZTAes128QelCtrDecryptor(std::shared_ptr<IDecryptor> impl) : impl_(std::move(impl)) {}
  ZTResultCode decrypt(ZTMemReader& input, ZTMemWriter& output) override { return impl_->decrypt(input, output); }
  ZTResult resetIv(ZTMemReader& iv) override;
  uint32_t keyLengthBytes() const override { return impl_->keyLengthBytes(); }
  uint32_t blockSizeBytes() const override { return impl_->blockSizeBytes(); }
  uint32_t ivSizeBytes() const override { return impl_->ivSizeBytes(); }

 private:
  std::shared_ptr<IDecryptor> impl_;
};
