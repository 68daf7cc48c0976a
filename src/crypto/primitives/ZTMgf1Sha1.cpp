/*
 * Stretches a secret into a key of a requested length by hashing it with a running counter and
 * joining the digests. The limits are checked and the room reserved before any hashing, and the
 * writer advances only after every round has succeeded, so a failed round adds no bytes to it.
 */
#include "crypto/primitives/ZTMgf1Sha1.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::kMaxInputBytes;
using qelcrypto::openssl::LibraryMgr;

ZTResult ZTMgf1Sha1::derive(const ZTMemReader& secret, uint32_t keySizeBytes, ZTMemWriter& writer) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t secretBytes = secret.remaining();
  if (secretBytes > kMaxInputBytes)
    return ztResultAt(ZTResult(ZTError::eBadParameter, u"Secret is too large: Max allowed <%Iu>. Actual <%Iu>.",
                               static_cast<size_t>(kMaxInputBytes), static_cast<size_t>(secretBytes)),
                      ZT_HERE);
  if (keySizeBytes > kMaxInputBytes)
    return ztResultAt(ZTResult(ZTError::eBadParameter, u"Key size is too large: Max allowed <%Iu>. Actual <%Iu>.",
                               static_cast<size_t>(kMaxInputBytes), static_cast<size_t>(keySizeBytes)),
                      ZT_HERE);
  ZTResult r = writer.reserve(keySizeBytes);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  qelcrypto::markSecure(writer);
  // A failed allocation leaves done false, which skips the loop and ends in the error return, even
  // for a key size of 0.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool done = context != nullptr;
  uint8_t* out = writer.getWritePointer();
  unsigned char block[EVP_MAX_MD_SIZE];
  for (uint32_t offset = 0, counter = 0; done && offset < keySizeBytes; ++counter) {
    // Most significant byte first: counter 258 becomes 0, 0, 1, 2.
    const unsigned char c[4] = {static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
                                static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
    unsigned int produced = 0;
    done = EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
           (secretBytes == 0 || EVP_DigestUpdate(context, secret.getReadPointer(), secretBytes) == 1) &&
           EVP_DigestUpdate(context, c, sizeof c) == 1 && EVP_DigestFinal_ex(context, block, &produced) == 1;
    // The last digest is cut to fit: for 50 bytes the rounds take 20, 20 and 10.
    const uint32_t take = std::min<uint32_t>(produced, keySizeBytes - offset);
    if (done) std::copy(block, block + take, out + offset);
    offset += take;
  }
  // The block still holds the last digest, whose leading bytes are part of the key, so it is wiped
  // on failure too.
  OPENSSL_cleanse(block, sizeof block);
  EVP_MD_CTX_free(context);
  if (!done) return ztResultAt(qelcrypto::openssl::errorResult(0), ZT_HERE);
  r = writer.advance(keySizeBytes, true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
