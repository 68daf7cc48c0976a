/*
 * Converts a text to UTF-8 in a local block and runs MD5 over it into the caller's block; the
 * first failing step ends the call.
 */
#include "crypto/primitives/ZTHash.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

ZTResult ZTHash::md5(const ZTString& text, ZTMemBlock& digest) {
  // Made before the text is converted, so a failure here leaves no copy of it.
  std::shared_ptr<IHash> hash;
  ZTResult r = ZTMd5::create(hash);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock bytes;
  r = qelcrypto::secureUtf8Bytes(text, false, bytes);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader reader(&bytes);
  ZTMemWriter writer(&digest);
  r = hash->hash(reader, writer);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
