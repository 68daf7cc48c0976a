/*
 * Makes and checks RSA signatures over SHA-1 digests with OpenSSL's EVP_PKEY calls. Both create
 * functions go through one template that checks library state and key size before init loads the
 * key and makes the hash; only then can an object sign or verify. Both operations take the same
 * two steps: digestOf hashes the data that is left, then a context from signatureContext works on
 * the digest. A context lives for one operation, while the key and the hash stay with the object.
 */
#include "crypto/rsa/ZTRsaPkcs1v20Sha1Signer.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IHash.h"
#include "crypto/core/IKey.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/rsa/ZTRsaPkey.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::logFailure;
using qelcrypto::parameterCheckFailed;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

namespace {

// 1024 / 8: key sizes are compared in bytes.
constexpr uint32_t kRsa1024Bytes = 128;

// The two factories: a key of the demanded size, then a new object initialised with it.
template <class Made, class Out>
ZTResult makeSignatureObject(const std::shared_ptr<IKey>& key, uint32_t keySizeBytes, const char16_t* sizeCondition,
                             ZTResult (Made::*init)(const std::shared_ptr<IKey>&), std::shared_ptr<Out>& out) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // A missing key and one of another size give the same failure; sizeCondition is the caller's own
  // test as text, so the report names its parameter.
  if (!key || key->sizeBytes() != keySizeBytes) return parameterCheckFailed(sizeCondition, ZT_HERE);
  return qelcrypto::makeInitialized<Made>(out, [&](Made& made) { return (made.*init)(key); }, ZT_HERE);
}

// A context for one PKCS #1 v1.5 SHA-1 operation on the key, set up by `init`.
EVP_PKEY_CTX* signatureContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  // The operation must be chosen by init before padding and digest can be set. Naming SHA-1 makes
  // the library put the 20-byte digest into a DigestInfo before padding, so callers pass the bare
  // digest.
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  if (context && init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1)
    return context;
  EVP_PKEY_CTX_free(context);
  return nullptr;
}

// The SHA-1 of all data left in the reader, which ends at its end.
ZTResultCode digestOf(IHash& hash, ZTMemReader& data, ZTMemBlock& digest) {
  ZTMemWriter writer(&digest);
  return hash.hash(data, writer);
}

}  // namespace

ZTRsaPkcs1v20Sha1Signer::ZTRsaPkcs1v20Sha1Signer() : manager_(LibraryMgr::getInstance()) {}

ZTRsaPkcs1v20Sha1Signer::~ZTRsaPkcs1v20Sha1Signer() = default;

ZTResult ZTRsaPkcs1v20Sha1Signer::create(const std::shared_ptr<IKey>& privateKey, uint32_t keySizeBytes,
                                         std::shared_ptr<ISigner>& out) {
  return makeSignatureObject(privateKey, keySizeBytes, u"privateKey->sizeBytes() == keySizeBytes",
                             &ZTRsaPkcs1v20Sha1Signer::init, out);
}

// Private, and reached through create: sign uses key_ and hash_ without testing them, so both must
// be in place first.
ZTResult ZTRsaPkcs1v20Sha1Signer::init(const std::shared_ptr<IKey>& privateKey) {
  QELCRYPTO_RETURN_IF_ERROR(key_.loadPrivate(privateKey));
  QELCRYPTO_RETURN_IF_ERROR(ZTSha1::create(hash_));
  return ZTError::eNoError;
}

uint32_t ZTRsaPkcs1v20Sha1Signer::keySizeBytes() const { return key_.size(); }

// The block size of SHA-1, not of the RSA key; 0 until init made the hash.
uint32_t ZTRsaPkcs1v20Sha1Signer::blockSizeBytes() const { return hash_ ? hash_->blockSizeBytes() : 0; }

ZTResultCode ZTRsaPkcs1v20Sha1Signer::sign(ZTMemReader& data, ZTMemWriter& signature) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  ZTMemBlock digest;
  const ZTResultCode hashed = digestOf(*hash_, data, digest);
  if (hashed != ZTError::eNoError) return hashed;
  const uint32_t k = key_.size();
  // Remembered so that a failed signing can give back the room reserved next. A writer without a
  // block counts as empty.
  const uint32_t sizeBefore = signature.block() ? signature.block()->size() : 0;
  ZTResult r = signature.reserve(k);
  if (r.isError()) return logFailure(r, ZT_HERE);
  EVP_PKEY_CTX* context = signatureContext(key_.get(), EVP_PKEY_sign_init);
  // Goes in as the room available and comes back as the length written. An RSA signature fills the
  // whole modulus length, 128 bytes for a 1024-bit key, so any other length counts as failure.
  size_t produced = k;
  const bool done =
      context && EVP_PKEY_sign(context, signature.getWritePointer(), &produced, digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(context);
  if (!done || produced != k) {
    qelcrypto::dropRoom(signature, sizeBefore);
    return logFailure(errorResult(0), ZT_HERE);
  }
  // The library wrote through the raw pointer, so the writer still has to be moved past those k
  // bytes.
  r = signature.advance(k, true);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTRsaPkcs1v20Sha1Verifier::ZTRsaPkcs1v20Sha1Verifier() : manager_(LibraryMgr::getInstance()) {}

ZTRsaPkcs1v20Sha1Verifier::~ZTRsaPkcs1v20Sha1Verifier() = default;

ZTResult ZTRsaPkcs1v20Sha1Verifier::create(const std::shared_ptr<IKey>& publicKey, uint32_t keySizeBytes,
                                           std::shared_ptr<IVerifier>& out) {
  return makeSignatureObject(publicKey, keySizeBytes, u"publicKey->sizeBytes() == keySizeBytes",
                             &ZTRsaPkcs1v20Sha1Verifier::init, out);
}

ZTResult ZTRsaPkcs1v20Sha1Verifier::init(const std::shared_ptr<IKey>& publicKey) {
  QELCRYPTO_RETURN_IF_ERROR(key_.loadPublic(publicKey));
  QELCRYPTO_RETURN_IF_ERROR(ZTSha1::create(hash_));
  return ZTError::eNoError;
}

uint32_t ZTRsaPkcs1v20Sha1Verifier::keySizeBytes() const { return key_.size(); }

uint32_t ZTRsaPkcs1v20Sha1Verifier::blockSizeBytes() const { return hash_ ? hash_->blockSizeBytes() : 0; }

ZTResultCode ZTRsaPkcs1v20Sha1Verifier::verify(ZTMemReader& data, ZTMemReader& signature) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  ZTMemBlock digest;
  const ZTResultCode hashed = digestOf(*hash_, data, digest);
  if (hashed != ZTError::eNoError) return hashed;
  return verifyDigest(digest, signature);
}

// Three outcomes are kept apart: 1 is a match, 0 is a mismatch reported as eIntegrityFailed, and a
// negative value, also used when no context could be made, is an error of the library. The digest
// must be a SHA-1 one, 20 bytes.
ZTResultCode ZTRsaPkcs1v20Sha1Verifier::verifyDigest(const ZTMemBlock& digest, ZTMemReader& signature) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  EVP_PKEY_CTX* context = signatureContext(key_.get(), EVP_PKEY_verify_init);
  // Gives an empty signature a valid address to pass along with its length 0.
  static const unsigned char kNoSignature = 0;
  const unsigned char* at = signature.remaining() ? signature.getReadPointer() : &kNoSignature;
  const int verified = context ? EVP_PKEY_verify(context, at, signature.remaining(), digest.data(), digest.size()) : -1;
  EVP_PKEY_CTX_free(context);
  if (verified == 1) return ZTError::eNoError;
  if (verified == 0) {
    // The library queues its reason for the mismatch; it is not an error of its own.
    (void)qelcrypto::openssl::appendErrorQueue(ZTResult(ZTError::eSomeError));
    return logFailure(ZTResult(ZTSecurityError::eIntegrityFailed, u"RSA PKCS#1v2.0 Verify Failed"), ZT_HERE);
  }
  return logFailure(errorResult(0), ZT_HERE);
}

ZTResult ZTRsa1024Pkcs1v20Sha1Signer::create(const std::shared_ptr<IKey>& privateKey, std::shared_ptr<ISigner>& out) {
  ZTResult r = ZTRsaPkcs1v20Sha1Signer::create(privateKey, kRsa1024Bytes, out);
  // Only a failure is given this location; success passes through unchanged.
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRsa1024Pkcs1v20Sha1Verifier::create(const std::shared_ptr<IKey>& publicKey,
                                               std::shared_ptr<IVerifier>& out) {
  ZTResult r = ZTRsaPkcs1v20Sha1Verifier::create(publicKey, kRsa1024Bytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
