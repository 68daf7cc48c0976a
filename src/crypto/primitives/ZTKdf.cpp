/*
 * Makes key material in two ways: from the random source, or by SHA-1 from a shared secret and
 * other information. Each way has a raw form that fills the caller's writer and a key form that
 * runs the raw form into a local secure block, which keyOfBlock turns into a symmetric key. Sizes
 * above kMaxInputBytes are refused before any bytes are made.
 */
#include <cstddef>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IHash.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTAnsiX942Kdf.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/primitives/ZTRngKdf.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

using qelcrypto::kMaxInputBytes;
using qelcrypto::openssl::LibraryMgr;

namespace {

// %Iu reads a size_t, so both numbers are widened to match the format.
ZTResult tooLarge(const char16_t* format, uint32_t actual) {
  return ZTResult(ZTError::eBadParameter, format, static_cast<size_t>(kMaxInputBytes), static_cast<size_t>(actual));
}

ZTResult keyOfBlock(const ZTMemBlock& bytes, std::shared_ptr<IKey>& out) {
  std::shared_ptr<ZTSymmetricKey> key;
  ZTResult r = ZTSymmetricKey::create(bytes, key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(key);
  return ZTError::eNoError;
}

constexpr const char16_t* kKeySizeTooLarge = u"Key size provided is too large: Max allowed <%Iu>. Actual <%Iu>.";

}  // namespace

ZTResult ZTRngKdf::generate(uint32_t count, ZTMemWriter& writer) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (count > kMaxInputBytes) return ztResultAt(tooLarge(kKeySizeTooLarge, count), ZT_HERE);
  // The generator is made even for count 0, so a random source that can't be set up is reported
  // then too.
  std::shared_ptr<ZTRng> rng;
  ZTResult r = ZTRng::create(rng);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The random source takes no empty requests; none is an empty answer.
  if (count == 0) return ZTError::eNoError;
  r = rng->getBytes(count, writer);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRngKdf::generateSymmetricKey(uint32_t count, std::shared_ptr<IKey>& out) {
  if (count > kMaxInputBytes) return ztResultAt(tooLarge(kKeySizeTooLarge, count), ZT_HERE);
  ZTMemBlock bytes;
  bytes.setSecure(true);
  ZTMemWriter writer(&bytes);
  ZTResult r = generate(count, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // For count 0 the block is still empty here, and ZTSymmetricKey::create decides what becomes of
  // it.
  return keyOfBlock(bytes, out);
}

ZTResult ZTAnsiX942Kdf::derive(ZTMemReader& secret, ZTMemReader& otherInfo, uint32_t count, ZTMemWriter& writer) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (count > kMaxInputBytes)
    return ztResultAt(tooLarge(u"Requested key material size is too large: Max allowed <%Iu>. Actual <%Iu>.", count),
                      ZT_HERE);
  // Taken once: the same two sizes set the layout of the input block and the final skips.
  const uint32_t secretBytes = secret.remaining(), otherBytes = otherInfo.remaining();
  if (secretBytes > kMaxInputBytes)
    return ztResultAt(tooLarge(u"Secret is too large: Max allowed <%Iu>. Actual <%Iu>.", secretBytes), ZT_HERE);
  if (otherBytes > kMaxInputBytes)
    return ztResultAt(tooLarge(u"Salt is too large: Max allowed <%Iu>. Actual <%Iu>.", otherBytes), ZT_HERE);
  qelcrypto::markSecure(writer);
  if (count == 0) {
    ztAssertFailed(u"Key length must be positive... integer underflow?",
                   ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
    return ZTError::eNoError;
  }
  std::shared_ptr<IHash> sha1;
  ZTResult r = ZTSha1::create(sha1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t h = sha1->hashSizeBytes();
  // Z || C || I, with C rewritten for every block.
  std::unique_ptr<ZTMemBlock> input(new ZTMemBlock());
  input->setSecure(true);
  r = input->resize(secretBytes + 4 + otherBytes);
  if (!r.isError() && secretBytes) r = input->writeAt(secret.getReadPointer(), secretBytes, 0);
  if (!r.isError() && otherBytes) r = input->writeAt(otherInfo.getReadPointer(), otherBytes, secretBytes + 4);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // SHA-1 gives h = 20. For count 50 the rounds start at done = 0, 20 and 40 with counters 1, 2
  // and 3; the last one needs only 10 bytes.
  for (uint32_t done = 0, counter = 1; done < count; done += h, ++counter) {
    ZTMemWriter::byteSwap32(input->data() + secretBytes, &counter);
    // Hashing uses up its reader, so each round needs a new one at the start of the block.
    ZTMemReader reader(input.get());
    ZTResultCode code;
    if (count - done >= h) {
      code = sha1->hash(reader, writer);
    } else {
      // The last digest goes through a block of its own, so the writer gets just the bytes still
      // wanted and not all 20.
      ZTMemBlock last;
      last.setSecure(true);
      ZTMemWriter lastWriter(&last);
      code = sha1->hash(reader, lastWriter);
      if (code == ZTError::eNoError) r = writer.writeBytes(last.data(), count - done);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  }
  // The readers move only after all blocks are written. A failure before this leaves both inputs
  // unread, but the writer may already hold earlier blocks.
  r = secret.skip(secretBytes);
  if (!r.isError()) r = otherInfo.skip(otherBytes);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAnsiX942Kdf::deriveSymmetricKey(ZTMemReader& secret, ZTMemReader& otherInfo, uint32_t count,
                                           std::shared_ptr<IKey>& out) {
  ZTMemBlock bytes;
  // Marked before derive writes, so the key bytes go into a secure block from the start.
  bytes.setSecure(true);
  ZTMemWriter writer(&bytes);
  ZTResult r = derive(secret, otherInfo, count, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return keyOfBlock(bytes, out);
}
