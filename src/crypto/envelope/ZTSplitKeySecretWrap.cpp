/*
 * Wrapping draws a random K, derives the envelope key from K and the purpose, seals the UTF-8 text
 * and then splits K into the shares. Unwrapping joins the shares to K, derives the same key and
 * opens the envelope. init must succeed first, since it supplies the purpose, the envelope factory
 * and the random generator that the other methods use.
 */
#include "crypto/envelope/ZTSplitKeySecretWrap.h"

#include <cstring>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IKey.h"
#include "crypto/primitives/ZTAnsiX942Kdf.h"
#include "crypto/envelope/ZTEncryptedEnvelopeV0Factory.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/envelope/ZTSecretSplitter.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

using qelcrypto::parameterCheckFailed;

namespace {
constexpr uint32_t kSplitKeyBytes = 16;
constexpr uint32_t kWrappingKeyBytes = 16;

// Takes the message and location of a failed parameter check but replaces the code, so callers can
// tell a missing init from a bad argument.
ZTResult notInitialized() {
  ZTResult r = parameterCheckFailed(u"_initialized == true", ZT_HERE);
  r.setCode(ZTError::eBadState);
  return r;
}
}  // namespace

ZTSplitKeySecretWrap::ZTSplitKeySecretWrap() : _initialized(false) {}

ZTSplitKeySecretWrap::~ZTSplitKeySecretWrap() = default;

ZTResult ZTSplitKeySecretWrap::init(const ZTUTF8String& purpose) {
  if (purpose.characterCount() <= 0) return parameterCheckFailed(u"purpose.numCharsUsed() > 0", ZT_HERE);
  ZTMemBlock bytes;
  bytes.setSecure(true);
  ZTResult r = bytes.assign(purpose.data(), static_cast<uint32_t>(purpose.byteLength()));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<ZTEncryptedEnvelopeV0Factory> factory(
      new (std::nothrow) ZTEncryptedEnvelopeV0Factory(ZTEncryptedEnvelopeV0Factory::kAes128KeyWrap));
  if (!factory) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  std::shared_ptr<ZTRng> rng;
  r = ZTRng::create(rng);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Members change only after every step that can fail, so a failed init leaves the object in its
  // previous state.
  purpose_ = bytes;
  factory_ = std::move(factory);
  rng_ = std::move(rng);
  _initialized = true;
  return ZTError::eNoError;
}

// K is the secret input and the purpose the other information, so the same shares under another
// purpose give a different key.
ZTResult ZTSplitKeySecretWrap::wrappingKey(const ZTMemBlock& k, std::shared_ptr<IKey>& out) const {
  ZTMemReader secret(&k), otherInfo(&purpose_);
  ZTResult r = ZTAnsiX942Kdf::deriveSymmetricKey(secret, otherInfo, kWrappingKeyBytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTSplitKeySecretWrap::wrap(const ZTString& secret, std::vector<ZTMemBlock>& keyShares, ZTContainer& envelope) {
  if (!_initialized) return notInitialized();
  ZTMemBlock k;
  k.setSecure(true);
  ZTMemWriter kWriter(&k);
  ZTResult r = rng_->getBytes(kSplitKeyBytes, kWriter);
  std::shared_ptr<IKey> key;
  if (!r.isError()) r = wrappingKey(k, key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // createEnvelope keeps members it does not set, so old ones are removed here. Random or
  // derivation failures return earlier and leave the old envelope in place.
  envelope.clear();
  ZTUTF8String text(secret);
  text.setSecure(true);
  ZTMemBlock plain;
  plain.setSecure(true);
  r = plain.assign(text.data(), static_cast<uint32_t>(text.byteLength()));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader plainReader(&plain);
  r = factory_->createEnvelope(key, plainReader, envelope);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader kReader(&k);
  // Runs last, so if sealing fails the caller's shares are unchanged. A vector with fewer than two
  // shares is refused only here, after the envelope has been filled.
  r = ZTSecretSplitter::split(kReader, keyShares);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTSplitKeySecretWrap::unwrap(const ZTContainer& envelope, const std::vector<ZTMemBlock>& keyShares,
                                      ZTString& secret) {
  if (!_initialized) return notInitialized();
  ZTMemBlock k;
  k.setSecure(true);
  ZTMemWriter kWriter(&k);
  ZTResult r = ZTSecretSplitter::join(keyShares, kWriter);
  std::shared_ptr<IKey> key;
  if (!r.isError()) r = wrappingKey(k, key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock plain;
  plain.setSecure(true);
  ZTMemWriter plainWriter(&plain);
  r = factory_->openEnvelope(key, envelope, plainWriter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const char* bytes = reinterpret_cast<const char*>(plain.data());
  // The text ends at the first zero byte, if there is one: 'a', 'b', 0, 'c' gives length 2, while
  // 'a', 'b' without a zero gives its full size of 2. The size test keeps memchr away from the
  // data pointer of an empty block.
  const void* zero = plain.size() ? std::memchr(bytes, 0, plain.size()) : nullptr;
  const uint32_t length = zero ? static_cast<uint32_t>(static_cast<const char*>(zero) - bytes) : plain.size();
  secret.setSecure(true);
  r = secret.fromUTF8(bytes, static_cast<int32_t>(length));
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
