/*
 * Splitting fills every share but the last with random bytes and folds them all into the secret to
 * get the last one; joining folds all shares together again. Both rest on xorBlocks, which refuses
 * blocks of different sizes, so a share of the wrong length makes a join fail. No state is kept
 * between calls.
 */
#include "crypto/envelope/ZTSecretSplitter.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::parameterCheckFailed;

ZTResult ZTSecretSplitter::split(ZTMemReader& secret, std::vector<ZTMemBlock>& keyShares) {
  std::shared_ptr<ZTRng> rng;
  ZTResult r = ZTRng::create(rng);
  if (!r.isError()) r = split(secret, keyShares, rng);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTSecretSplitter::split(ZTMemReader& secret, std::vector<ZTMemBlock>& keyShares,
                                 const std::shared_ptr<ZTRng>& rng) {
  const uint32_t length = secret.remaining();
  if (length == 0) return parameterCheckFailed(u"secret.getAvailable() > 0", ZT_HERE);
  if (keyShares.size() <= 1) return parameterCheckFailed(u"keyShares.size() > 1", ZT_HERE);
  if (!rng) return parameterCheckFailed(u"rng != 0", ZT_HERE);
  for (size_t i = 0; i + 1 < keyShares.size(); ++i) {
    ZTMemBlock& share = keyShares[i];
    share.setSecure(true);
    // Drops what the caller's block held, so that the share ends up with exactly the secret's
    // length.
    share.resize(0);
    ZTMemWriter writer(&share);
    ZTResult r = rng->getBytes(length, writer);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTMemBlock result;
  result.setSecure(true);
  ZTResult r = result.resize(length);
  if (!r.isError()) r = secret.readBytes(result.data(), length);
  // With three shares, a secret byte 5A and random bytes 0F and 33, result goes 5A, 55, 66, and 66
  // becomes the last share. Joining gives 0F ^ 33 = 3C, then 3C ^ 66 = 5A.
  for (size_t i = 0; !r.isError() && i + 1 < keyShares.size(); ++i) r = xorBlocks(result, keyShares[i], result);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  keyShares.back() = result;
  return ZTError::eNoError;
}

ZTResult ZTSecretSplitter::join(const std::vector<ZTMemBlock>& keyShares, ZTMemWriter& writer) {
  if (keyShares.size() <= 1) return parameterCheckFailed(u"keyShares.size() > 1", ZT_HERE);
  ZTMemBlock result(keyShares.front());
  result.setSecure(true);
  for (size_t i = 1; i < keyShares.size(); ++i) {
    ZTResult r = xorBlocks(result, keyShares[i], result);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  // The writer's target is marked before the secret is written to it.
  qelcrypto::markSecure(writer);
  ZTResult r = writer.writeBytes(result.data(), result.size());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTSecretSplitter::xorBlocks(const ZTMemBlock& m1, const ZTMemBlock& m2, ZTMemBlock& out) {
  if (m1.size() != m2.size()) return parameterCheckFailed(u"m1.getSize() == m2.getSize()", ZT_HERE);
  // Built in a block of its own, so out may be one of the inputs, as both callers here rely on.
  ZTMemBlock result;
  result.setSecure(true);
  ZTResult r = result.resize(m1.size());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  for (uint32_t i = 0; i < m1.size(); ++i) result.data()[i] = m1.data()[i] ^ m2.data()[i];
  out = result;
  return ZTError::eNoError;
}
