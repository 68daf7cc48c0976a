// ZTOpensslHash: IHash over one of the library's digests, and the two that the system uses,
// SHA-1 and MD5. An object digests any number of messages one after another: finish re-arms it.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "crypto/core/IHash.h"
#include "runtime/core/ZTResult.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}

class ZTOpensslHash : public IHash {
 public:
  static ZTResult create(const EVP_MD* hashMethod, std::shared_ptr<IHash>& out);

  ZTOpensslHash();
  ~ZTOpensslHash() override;
  ZTOpensslHash(const ZTOpensslHash&) = delete;
  ZTOpensslHash& operator=(const ZTOpensslHash&) = delete;

  // Binds the object to its digest; the data operations answer eBadState until this succeeded.
  ZTResult _init(const EVP_MD* hashMethod);

  ZTResultCode update(ZTMemReader& data) override;
  ZTResultCode hash(ZTMemReader& data, ZTMemWriter& digest) override;
  ZTResultCode finish(ZTMemWriter& digest) override;
  // 0, with an internal-error line, before _init succeeded.
  uint32_t hashSizeBytes() const override;
  uint32_t blockSizeBytes() const override;

 private:
  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  EVP_MD_CTX* context_;
  const EVP_MD* method_;
};

class ZTSha1 {
 public:
  static ZTResult create(std::shared_ptr<IHash>& out);
};

class ZTMd5 {
 public:
  static ZTResult create(std::shared_ptr<IHash>& out);
};
